#pragma once

#include <memory>

#include "profiles/site_profile.h"

namespace vantrel {

class TCustomFtpClient;

// The engine of one transfer session of a site, set up to log in to the
// profile's server (its proxy of type 0 included). Every session a transfer
// queue opens comes from here: a profile that speaks another protocol gets
// its engine by a branch in this one place.
std::unique_ptr<TCustomFtpClient> MakeTransferEngine(const SiteProfile& profile);

// Whether a queue can open sessions of its own for the profile; a proxy
// that wants a second log-in (type 1), and a site over SSH, are reached by
// the window's session only.
bool QueueSessionsPossible(const SiteProfile& profile);

}  // namespace vantrel
