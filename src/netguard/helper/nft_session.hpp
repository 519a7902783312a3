// One libnftables context for the helper's whole life: its netlink socket owns the table made
// with `flags owner`, so the kernel removes the table the moment the helper ends, however it ends.
#pragma once

#include <string>

#include "plumbing/result.hpp"

struct nft_ctx;

namespace kvq::netguard {

class NftSession {
  public:
    NftSession();
    ~NftSession();
    NftSession(const NftSession&) = delete;
    NftSession& operator=(const NftSession&) = delete;

    bool ready() const { return context_ != nullptr; }

    // Runs the commands as one transaction; a problem with nft's message on one line.
    Result<void> run(const std::string& commands);

  private:
    nft_ctx* context_ = nullptr;
};

}  // namespace kvq::netguard
