// The link "com<N>" in the port directory that makes the device visible as
// COM<N>. Creating it makes the directory and replaces an earlier link
// atomically (a dead one is expected after a crash); a file that is not a
// link is left alone and refuses the start. The link is removed when the
// object goes, unless something else has replaced it meanwhile.
//
// Error model: Create returns null with a reason.
// Single-threaded.
#pragma once

#include <memory>
#include <string>

namespace devsim {

class ComLink {
  public:
    // `note` receives a remark for the user (a replaced live link), if any.
    static std::unique_ptr<ComLink> Create(const std::string& directory, int number,
                                           const std::string& target, std::string& error,
                                           std::string& note);
    ~ComLink();
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    const std::string& Path() const { return path; }

  private:
    ComLink(std::string path, std::string target);
    std::string path;
    std::string target;
};

// "<directory>/com<N>".
std::string ComLinkPath(const std::string& directory, int number);

}  // namespace devsim
