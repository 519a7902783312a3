#include "app/instance_lock.hpp"

#include "app/data_folder.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/lock_file.hpp"

namespace kvq {
namespace {

constexpr const char* kInstanceLock = ".instance.lock";

}  // namespace

InstanceClaim claim_instance_lock(const std::filesystem::path& data_dir) {
    // A data folder moved elsewhere and linked back by the user stays in use.
    create_private_folder(data_dir, LinkInPlace::Follow);
    if (auto problem = data_folder_problem(data_dir))
        return {InstanceClaim::Result::Failed, *problem};
    // The descriptor stays open, and the lock held, for the life of the process.
    const LockResult lock = take_file_lock(data_dir / kInstanceLock, LockWait::DontBlock);
    if (lock.busy)
        return {InstanceClaim::Result::AlreadyRunning, {}};
    if (lock.fd < 0)
        return {InstanceClaim::Result::Failed, "Could not take the instance lock " + lock.problem};
    return {};
}

}  // namespace kvq
