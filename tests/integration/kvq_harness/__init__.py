"""Helpers for the integration tests: the kvq-invoke runner, throw-away TLS material, servers."""
