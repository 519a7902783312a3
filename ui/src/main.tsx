import { render } from 'preact';
import { App } from './app';
import { showConfigNotice } from './configNotice';
import { invoke } from './invoke';
import './fonts.css';
// The style sheets in this order, which is the cascade's: a later rule wins a tie.
import './styles.css';
import './start/start.css';
import './home/home.css';
import './components/Dialog.css';
import './settings/settings.css';

render(<App />, document.getElementById('root')!);
void showConfigNotice(invoke, (text) => window.alert(text));
