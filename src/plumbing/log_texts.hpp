// The log lines (and the few lines on standard output and error) whose wording is fixed: the
// stored day logs are read by people and tools that look for them word for word, so each is
// written here once, spelling slips and odd capitals included, and must not be reworded. Lines
// the program words freely stay beside the code that writes them. A text ending in a space or
// ": " is a prefix; the value follows it directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvq::log_texts {

// Start-up and the program's main loop.
namespace app {
// On standard error when the day log cannot be opened, followed by ": " and the reason.
inline constexpr char kLoggerNotCreated[] = "ERROR: Could not create logger";
// On standard error when the window shell cannot be built, followed by ": " and its error.
inline constexpr char kShellNotBuilt[] = "Error building app";
// On standard output when the shell's event loop ends.
inline constexpr char kLoopEnded[] = "Quit from RunEvent";
// "Hide from tray" stands for both directions of the tray's show/hide item.
inline constexpr char kShowHideFromTray[] = "Hide from tray";
inline constexpr char kQuitFromTray[] = "Quit from tray";
}  // namespace app

// The configuration store.
namespace config {
inline constexpr char kReading[] = "Reading ";
inline constexpr char kDefaultNotWritten[] = "Could not write default config into config: ";
inline constexpr char kDefaultWritten[] = "Wrote all to config file";
inline constexpr char kNotParsed[] = "Could not parse config: ";
inline constexpr char kRead[] = "Successfully read config";
inline constexpr char kWriting[] = "Writing ";
inline constexpr char kWriteFailed[] = "Could not write to config: ";
inline constexpr char kWritten[] = "Successfully wrote to config";
}  // namespace config

// The commands the page calls.
namespace commands {
inline constexpr char kEnableClash[] = "ENABLE CLASH";
inline constexpr char kDisableClash[] = "DISABLE CLASH";
inline constexpr char kClashModeWritten[] = "Write config";
inline constexpr char kEnableTun[] = "ENABLE TUN";
inline constexpr char kDisableTun[] = "DISABLE TUN";
inline constexpr char kGettingNew[] = "Getting new";
// The whole line after "Getting new": the answer as a word.
inline constexpr char kWasNew[] = "true";
inline constexpr char kWasNotNew[] = "false";
inline constexpr char kGettingSelectedServer[] = "Getting selected server";
inline constexpr char kSettingSelectedServer[] = "Setting selected server";

inline constexpr char kClear[] = "Clear";
inline constexpr char kGettingManualServers[] = "Getting manual servers";
inline constexpr char kDeletingManualServer[] = "Deleting manual server";
inline constexpr char kDeletedManualServer[] = "Deleted manual server";
inline constexpr char kLogsNotRead[] = "ERROR: Could not read logs: ";

inline constexpr char kGettingServers[] = "Getting servers";
inline constexpr char kTestingServers[] = "Testing servers";

// The log line and, differing from it in case and spacing, the error the command answers.
inline constexpr char kWindowNotCreated[] = "Failed to Create Window ";
inline constexpr char kWindowNotCreatedAnswer[] = "Failed to create Window";

// How the import's answer is written after "Added server: ", line breaks and indent included.
inline constexpr char kAddedServerOk[] = "Added server: Ok(\n    true,\n)";
inline constexpr char kAddedServerErr[] = "Added server: Err(\n    false,\n)";
// These sub lines end in ": " with nothing after it: the subscription never goes into the log.
inline constexpr char kAddingSub[] = "Adding sub: ";
inline constexpr char kUpdatingSub[] = "Updating sub";
inline constexpr char kSubInConfig[] = "Sub in config: ";
inline constexpr char kSubTooShort[] = "Tried to get an invalid sub";
inline constexpr char kStoringSub[] = "Adding sub";
}  // namespace commands

// Importing share links and subscriptions.
namespace import {
inline constexpr char kStoredSubInvalid[] = "Tried to get an invalid sub: ";
inline constexpr char kAddingServer[] = "Adding server xray: ";
inline constexpr char kAddedServer[] = "Added server: ";
inline constexpr char kServerNotCreated[] = "ERROR: Could not create the server: ";
inline constexpr char kServersNotArray[] = "ERROR: servers is not an array";
inline constexpr char kPortNotNumber[] = "ERROR: Could not parse string to i32(integer)";
inline constexpr char kTemplateNotParsed[] = "ERROR: Could not parse template.json";
inline constexpr char kRealityTemplateNotParsed[] =
    "ERROR: Could not parse VLESS_REALITY_TEMPLATE.json";
inline constexpr char kConfigUpdatedLast[] = "FINAL config update";
inline constexpr char kSubUpdated[] = "Updated sub";

inline constexpr char kAddingSubXray[] = "Adding sub xray: ";
inline constexpr char kFolderCreated[] = "created dir";
inline constexpr char kClientCreated[] = "Created client";
inline constexpr char kSubIsAddress[] = "sub starrts with https";
inline constexpr char kSubNotFetched[] = "ERROR: Could not get the sub: ";
inline constexpr char kSubFetched[] = "Got sub: ";
inline constexpr char kSubIsManual[] = "Detected manual sub";
inline constexpr char kNotBase64[] = "ERROR: Could not decode from base64: ";
inline constexpr char kSubDecoded[] = "decoded sub";
inline constexpr char kSubParsed[] = "Parsed sub: ";
inline constexpr char kSubStored[] = "Updated sub in config";
inline constexpr char kConfigUpdated[] = "Updated config";
// "Got 3 servers": the pieces of the subscription, the links added by hand not counted.
std::string got_servers(std::size_t count);
}  // namespace import

// Starting and stopping the proxy cores.
namespace connection {
inline constexpr char kStarting[] = "Starting ";
// Followed by the stored flag as JSON text: true, false or null.
inline constexpr char kClashFlag[] = "START: Clash IS ";
inline constexpr char kClashStarted[] = "START: CLASH result: Ok(())";
inline constexpr char kStopping[] = "Stopping";
inline constexpr char kSettingSystemProxy[] = "Setting system proxy";

inline constexpr char kRunXray[] = "Run Xray: ";
inline constexpr char kStoppingXray[] = "Stopping xray";
inline constexpr char kAddClashConfig[] = "Add Clash config";
inline constexpr char kClashFileNotCreated[] = "ERROR: Could not create file: ";
inline constexpr char kRunClash[] = "Run CLASH";
inline constexpr char kStopClash[] = "Stop Clash";

inline constexpr char kSpawned[] = "SPAWNED";
inline constexpr char kKillFailed[] = "ERROR: Failed to kill child process: ";
// "ERROR: Could not spawn xray binary: " and the error.
std::string spawn_failed(std::string_view program, std::string_view error);
}  // namespace connection

// The desktop's proxy settings.
namespace system_proxy {
inline constexpr char kResetting[] = "Reseting system proxy";
// Each may be followed by ": " and the reason.
inline constexpr char kHostNotSet[] = "ERROR: Could not set host";
inline constexpr char kPortNotSet[] = "ERROR: Could not set port";
inline constexpr char kProxyNotUnset[] = "ERROR: Could not unset proxy";
}  // namespace system_proxy

// The server list.
namespace servers {
inline constexpr char kNoServers[] = "No servers in config found";
}  // namespace servers

// The update check.
namespace update {
inline constexpr char kCurrentVersion[] = "Curent version: ";
inline constexpr char kNewestVersion[] = "Newest version: ";
}  // namespace update

}  // namespace kvq::log_texts
