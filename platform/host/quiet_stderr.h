#pragma once
// Keeps what the libraries underneath (the sound library, SDL's drivers) write to standard error
// while they probe for devices off the user's terminal: what matters comes back to us as an
// error and is said in our words.
namespace host {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace host
