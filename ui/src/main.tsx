import { render } from 'preact';
import { App } from './app';
import { showConfigNotice } from './configNotice';
import { invoke } from './invoke';
import './fonts.css';
import './styles.css';

render(<App />, document.getElementById('root')!);
void showConfigNotice(invoke, (text) => window.alert(text));
