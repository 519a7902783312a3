// Sockets made by the factory's child, against a plain file standing in for a cgroup's
// cgroup.procs (the child's write lands there).
#include "system_wide/socket_factory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kvq::system_wide::SocketFactory;

namespace {

int option(int fd, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, SOL_SOCKET, name, &value, &size);
    return value;
}

}  // namespace

TEST(SocketFactory, HandsOverNonBlockingTcpSocketsMadeInTheCgroup) {
    const fs::path cgroup = fs::temp_directory_path() / ("kvq-factory-" + std::to_string(getpid()));
    fs::create_directories(cgroup);
    std::ofstream(cgroup / "cgroup.procs").close();
    {
        auto started = SocketFactory::start(cgroup);
        ASSERT_TRUE(started) << started.problem().log;
        auto& factory = *started;
        for (int family : {AF_INET, AF_INET6, AF_INET}) {
            const int fd = factory->open_tcp(family);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(option(fd, SO_DOMAIN), family);
            EXPECT_EQ(option(fd, SO_TYPE), SOCK_STREAM);
            EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
            close(fd);
        }
    }
    // The child joined the "cgroup" before it made anything.
    std::ifstream procs(cgroup / "cgroup.procs");
    std::stringstream written;
    written << procs.rdbuf();
    EXPECT_EQ(written.str(), "0");
    fs::remove_all(cgroup);

    const auto refused = SocketFactory::start(cgroup);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.problem().log.empty());
}
