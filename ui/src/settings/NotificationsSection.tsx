// Whether the desktop is told when the connection changes while the window is closed.
import { StoredSwitchSection } from './StoredSwitchSection';

export function NotificationsSection() {
  return (
    <StoredSwitchSection
      name="notifications"
      heading="Notifications"
      label="Tell me when the connection changes while the window is closed"
      className="notifications"
    />
  );
}
