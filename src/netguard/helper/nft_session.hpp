// One libnftables context for the helper's whole life: its netlink socket owns the table made
// with `flags owner`, so the kernel removes the table the moment the helper ends, however it ends.
#pragma once

#include <string>

struct nft_ctx;

namespace kvq::netguard {

class NftSession {
  public:
    NftSession();
    ~NftSession();
    NftSession(const NftSession&) = delete;
    NftSession& operator=(const NftSession&) = delete;

    bool ready() const { return context_ != nullptr; }

    // Runs the commands as one transaction; false with nft's message on one line.
    bool run(const std::string& commands, std::string& error);

  private:
    nft_ctx* context_ = nullptr;
};

}  // namespace kvq::netguard
