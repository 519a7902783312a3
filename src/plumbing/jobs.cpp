#include "plumbing/jobs.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "plumbing/logger.hpp"

namespace kvq {

bool run_logged(const std::string& name, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        log::error("ERROR: " + name + " failed: " + error.what());
    } catch (...) {
        log::error("ERROR: " + name + " failed");
    }
    return false;
}

bool start_job(std::string name, std::function<void()> job) {
    try {
        std::thread([name, job = std::move(job)] { run_logged(name, job); }).detach();
        return true;
    } catch (const std::system_error& error) {
        // e.g. a process or memory limit
        log::error("ERROR: " + name + " could not be started: " + error.what());
        return false;
    }
}

}  // namespace kvq
