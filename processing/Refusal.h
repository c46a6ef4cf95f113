#pragma once
// A request refused because a limit was reached: the listener answers its status (429 for
// one client's share, 503 for the server's, 507 for the upload quota) instead of a page.

#include <stdexcept>
#include <string>

namespace kivra::processing {

class Refusal : public std::runtime_error {
public:
    Refusal(int status, const std::string& why) : std::runtime_error(why), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

}  // namespace kivra::processing
