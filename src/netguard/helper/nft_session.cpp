/*
 * Runs nftables commands through a single libnftables context and returns its error text on
 * failure. run uses the context unchecked, so ready() must hold first.
 */
#include "netguard/helper/nft_session.hpp"

#include <nftables/libnftables.h>

namespace kvq::netguard {

NftSession::NftSession() : context_(nft_ctx_new(NFT_CTX_DEFAULT)) {
    if (context_) {
        // Buffered, nft's output stays out of the helper's answers on standard output.
        nft_ctx_buffer_output(context_);
        nft_ctx_buffer_error(context_);
    }
}

NftSession::~NftSession() {
    if (context_)
        nft_ctx_free(context_);
}

Result<void> NftSession::run(const std::string& commands) {
    if (nft_run_cmd_from_buffer(context_, commands.c_str()) == 0)
        return {};
    const char* message = nft_ctx_get_error_buffer(context_);
    std::string error;
    // The problem must fit one answer line: "a\nb\n" becomes "a b".
    for (const char* at = message ? message : ""; *at; ++at)
        error += (*at == '\n' || *at == '\r') ? ' ' : *at;
    while (!error.empty() && error.back() == ' ')
        error.pop_back();
    if (error.empty())
        error = "nftables refused the rules";
    return fail({}, error);
}

}  // namespace kvq::netguard
