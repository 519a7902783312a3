// A value or a problem: what a step that can fail hands back. The problem carries its kind (a
// value the caller decides by, never its wording), the sentence for the user and the log's line.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kvq {

// The kind of a problem nobody needs to tell apart from another.
enum class Fault { Failed };

template <class Kind = Fault>
struct Problem {
    Kind kind{};
    std::string sentence;  // for the user; empty when nothing is shown
    std::string log;       // for the log; empty when the sentence says it
};

template <class Kind>
requires std::is_enum_v<Kind> Problem<Kind> fail(Kind kind, std::string sentence = {},
                                                 std::string log = {}) {
    return {kind, std::move(sentence), std::move(log)};
}
inline Problem<> fail(std::string sentence, std::string log = {}) {
    return {Fault::Failed, std::move(sentence), std::move(log)};
}

template <class T, class Kind = Fault>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Problem<Kind> problem) : state_(std::in_place_index<1>, std::move(problem)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when !ok().
    const Problem<Kind>& problem() const { return std::get<1>(state_); }
    bool failed_as(Kind kind) const { return !ok() && problem().kind == kind; }

  private:
    std::variant<T, Problem<Kind>> state_;
};

// Done, or a problem.
template <class Kind>
class [[nodiscard]] Result<void, Kind> {
  public:
    Result() = default;
    Result(Problem<Kind> problem) : problem_(std::move(problem)) {}

    bool ok() const { return !problem_; }
    explicit operator bool() const { return ok(); }

    // Only when !ok().
    const Problem<Kind>& problem() const { return *problem_; }
    bool failed_as(Kind kind) const { return !ok() && problem_->kind == kind; }

  private:
    std::optional<Problem<Kind>> problem_;
};

}  // namespace kvq
