// A close-on-exec pipe whose ends close themselves. Both ends are kept above the standard stream
// numbers: with a standard stream closed, an end could otherwise be 0-2 and be overwritten when a
// child's streams are redirected onto those numbers.
#pragma once

namespace kvq {

class Pipe {
  public:
    Pipe() = default;
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Returns 0, or the errno value of the failure.
    int open();

    int read_end() const { return read_end_; }
    int write_end() const { return write_end_; }

    void close_read();
    void close_write();

    // Hands an end over to the caller, who closes it from then on.
    int release_read();
    int release_write();

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace kvq
