// The VPN service's addresses, compiled in from the build settings.
import type { ServiceEndpoints } from '../build-support/service-endpoints';

declare const __KVQ_SERVICE__: ServiceEndpoints;

export const service: ServiceEndpoints = __KVQ_SERVICE__;
