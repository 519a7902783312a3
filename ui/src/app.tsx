import { usePath } from './router';
import { StartScreen } from './start/StartScreen';
import { HomeScreen } from './home/HomeScreen';
import { SettingsScreen } from './settings/SettingsScreen';

export function App() {
  const path = usePath();
  if (path === '/home') return <HomeScreen />;
  if (path === '/settings') return <SettingsScreen />;
  return <StartScreen />;
}
