// What the studio's server lets through. It listens on 127.0.0.1 only, but a page from any site
// the browser has open can still send requests there, and a DNS name can be made to point at
// 127.0.0.1 (rebinding): so every request must carry the token printed with the URL, name
// 127.0.0.1 or localhost as its Host, and reach files only under the folder the studio serves.
#pragma once

#include <stdexcept>
#include <string>

namespace linesim::studio {

// A path or request that is refused; what() is one line for the page.
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file asked for that is not there (not a refusal: the server answers 404).
class Missing : public Refused {
  public:
    using Refused::Refused;
};

// 32 hexadecimal digits from the system's random source.
std::string new_token();

// True when `given` equals `token` (compared in time independent of where they differ).
bool token_matches(const std::string& given, const std::string& token);

// True for a Host header naming this server by address: "127.0.0.1" or "localhost", alone or
// with `port`.
bool host_allowed(const std::string& host, int port);

// The absolute path of `relative` under `root` (an absolute path without symlinks, as realpath
// gives it). Refuses an empty or absolute path, a ".." component, and a path that leads out of
// `root` through a symlink. For reading, the file must exist; for writing, its folder must, and
// the file may not (a symlink in its place must stay inside `root` too). Throws Refused, or
// Missing for a file to read that is not there.
std::string resolve_in_root(const std::string& root, const std::string& relative, bool for_writing);

}  // namespace linesim::studio
