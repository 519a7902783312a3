// Whether a connected server that stops answering is replaced by the fastest other one that
// answers (Xray mode).
import { StoredSwitchSection } from './StoredSwitchSection';

export function FailoverSection() {
  return (
    <StoredSwitchSection
      name="failover"
      heading="Staying connected"
      label="Switch to another server when this one stops answering"
      className="failover"
    />
  );
}
