// Drives the servers swap's journal reader (read back at start-up after a crash) with arbitrary
// bytes: it must never throw or crash, must say why it refused, and a journal it accepts must
// come back the same from the text it would be written as.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/servers_journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto journal = kvq::xray::parse_journal(text);
    if (!journal) {
        if (journal.problem().log.empty())
            __builtin_trap();
        return 0;
    }
    const std::string written = kvq::xray::journal_text(*journal);
    const auto again = kvq::xray::parse_journal(written);
    if (!again || again->device != journal->device || again->inode != journal->inode ||
        again->list.entries != journal->list.entries ||
        again->list.manual != journal->list.manual || again->list.sub != journal->list.sub ||
        kvq::xray::journal_text(*again) != written)
        __builtin_trap();
    return 0;
}
