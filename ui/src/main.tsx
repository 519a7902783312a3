import { render } from 'preact';
import { App } from './app';
import './fonts.css';
import './styles.css';

render(<App />, document.getElementById('root')!);
