"""Helpers for the end-to-end tests: a display, WebDriver, and the real program under both."""
