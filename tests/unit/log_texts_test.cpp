/*
 * Pins the wording of the log messages by comparing each listed constant, and the results of two
 * functions that build messages, with literals written out here. The first test walks a table that
 * pairs a constant with its expected text; the second calls the building functions with sample
 * values. The literals are deliberately independent of the header, so a change there shows up as a
 * mismatch instead of passing along unnoticed. A constant is covered only once it has a row in the
 * table, so a new message needs one of its own.
 */
#include "plumbing/log_texts.hpp"

#include <gtest/gtest.h>

#include <string_view>

// Stored day logs and the tools that read them look for these lines word for word: a rewording
// (even of a spelling slip) must be a deliberate change of this table too.
TEST(LogTexts, KeepTheirExactWording) {
    using namespace kvq::log_texts;
    // Both sides are views, so the comparison is by content and length, not by pointer. The pinned
    // side views a string literal, which lives as long as the program, so nothing is copied or
    // left dangling.
    struct Case {
        std::string_view text;
        std::string_view pinned;
    };
    // Trailing spaces and colons are part of the pinned text: "Reading " differs from "Reading",
    // and "Tried to get an invalid sub: " is a different message from the same words without the
    // colon. Case counts too, as in "Failed to Create Window " beside "Failed to create Window".
    // The rows for an added server contain newlines and four-space indents, so each of those
    // messages covers three lines. Rows are grouped by where a message belongs, yet one import
    // constant stands among the commands, so look a constant up by its qualified name before
    // adding it again.
    const Case cases[] = {
        // app
        {app::kLoggerNotCreated, "ERROR: Could not create logger"},
        {app::kShellNotBuilt, "Error building app"},
        {app::kLoopEnded, "Quit from RunEvent"},
        {app::kShowHideFromTray, "Hide from tray"},
        {app::kQuitFromTray, "Quit from tray"},
        // config
        {config::kReading, "Reading "},
        {config::kDefaultNotWritten, "Could not write default config into config: "},
        {config::kDefaultWritten, "Wrote all to config file"},
        {config::kNotParsed, "Could not parse config: "},
        {config::kRead, "Successfully read config"},
        {config::kWriting, "Writing "},
        {config::kWriteFailed, "Could not write to config: "},
        {config::kWritten, "Successfully wrote to config"},
        // commands
        {commands::kEnableClash, "ENABLE CLASH"},
        {commands::kDisableClash, "DISABLE CLASH"},
        {commands::kClashModeWritten, "Write config"},
        {commands::kEnableTun, "ENABLE TUN"},
        {commands::kDisableTun, "DISABLE TUN"},
        {commands::kGettingNew, "Getting new"},
        {commands::kWasNew, "true"},
        {commands::kWasNotNew, "false"},
        {import::kStoredSubInvalid, "Tried to get an invalid sub: "},
        {commands::kGettingSelectedServer, "Getting selected server"},
        {commands::kSettingSelectedServer, "Setting selected server"},
        {commands::kClear, "Clear"},
        {commands::kGettingManualServers, "Getting manual servers"},
        {commands::kDeletingManualServer, "Deleting manual server"},
        {commands::kDeletedManualServer, "Deleted manual server"},
        {commands::kLogsNotRead, "ERROR: Could not read logs: "},
        {commands::kGettingServers, "Getting servers"},
        {commands::kTestingServers, "Testing servers"},
        {servers::kNoServers, "No servers in config found"},
        {update::kCurrentVersion, "Curent version: "},
        {update::kNewestVersion, "Newest version: "},
        {commands::kWindowNotCreated, "Failed to Create Window "},
        {commands::kWindowNotCreatedAnswer, "Failed to create Window"},
        {commands::kAddedServerOk, "Added server: Ok(\n    true,\n)"},
        {commands::kAddedServerErr, "Added server: Err(\n    false,\n)"},
        {commands::kAddingSub, "Adding sub: "},
        {commands::kUpdatingSub, "Updating sub"},
        {commands::kSubInConfig, "Sub in config: "},
        {commands::kSubTooShort, "Tried to get an invalid sub"},
        {commands::kStoringSub, "Adding sub"},
        // import
        {import::kAddingServer, "Adding server xray: "},
        {import::kAddedServer, "Added server: "},
        {import::kServerNotCreated, "ERROR: Could not create the server: "},
        {import::kServersNotArray, "ERROR: servers is not an array"},
        {import::kPortNotNumber, "ERROR: Could not parse string to i32(integer)"},
        {import::kTemplateNotParsed, "ERROR: Could not parse template.json"},
        {import::kRealityTemplateNotParsed, "ERROR: Could not parse VLESS_REALITY_TEMPLATE.json"},
        {import::kConfigUpdatedLast, "FINAL config update"},
        {import::kSubUpdated, "Updated sub"},
        {import::kAddingSubXray, "Adding sub xray: "},
        {import::kFolderCreated, "created dir"},
        {import::kClientCreated, "Created client"},
        {import::kSubIsAddress, "sub starrts with https"},
        {import::kSubNotFetched, "ERROR: Could not get the sub: "},
        {import::kSubFetched, "Got sub: "},
        {import::kSubIsManual, "Detected manual sub"},
        {import::kNotBase64, "ERROR: Could not decode from base64: "},
        {import::kSubDecoded, "decoded sub"},
        {import::kSubParsed, "Parsed sub: "},
        {import::kSubStored, "Updated sub in config"},
        {import::kConfigUpdated, "Updated config"},
        // connection
        {connection::kStarting, "Starting "},
        {connection::kClashFlag, "START: Clash IS "},
        {connection::kClashStarted, "START: CLASH result: Ok(())"},
        {connection::kStopping, "Stopping"},
        {connection::kSettingSystemProxy, "Setting system proxy"},
        {connection::kRunXray, "Run Xray: "},
        {connection::kStoppingXray, "Stopping xray"},
        {connection::kAddClashConfig, "Add Clash config"},
        {connection::kClashFileNotCreated, "ERROR: Could not create file: "},
        {connection::kRunClash, "Run CLASH"},
        {connection::kStopClash, "Stop Clash"},
        {connection::kSpawned, "SPAWNED"},
        {connection::kKillFailed, "ERROR: Failed to kill child process: "},
        // system_proxy
        {system_proxy::kResetting, "Reseting system proxy"},
        {system_proxy::kHostNotSet, "ERROR: Could not set host"},
        {system_proxy::kPortNotSet, "ERROR: Could not set port"},
        {system_proxy::kProxyNotUnset, "ERROR: Could not unset proxy"},
    };
    // A mismatch does not stop the loop, so one run reports every changed text. The failure output
    // prints both strings, which is enough to find the row without a label.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.pinned);
}

// These messages have a value inside or at the end, so a fixed constant cannot pin them; the whole
// result is compared instead, including the spacing around the inserted values.
TEST(LogTexts, LinesBuiltFromValues) {
    using namespace kvq::log_texts;
    // Zero gets the same plural form as three and is written as a digit, not as a special "none"
    // message.
    EXPECT_EQ(import::got_servers(0), "Got 0 servers");
    EXPECT_EQ(import::got_servers(3), "Got 3 servers");
    // The first argument lands before the word "binary" and the second after the colon, so
    // swapping the two would fail here.
    EXPECT_EQ(connection::spawn_failed("mihomo", "No such file or directory"),
              "ERROR: Could not spawn mihomo binary: No such file or directory");
}
