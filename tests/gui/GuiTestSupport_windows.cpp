// A Windows process holds no privilege that passes the access checks of the
// files these tests make: there is nothing to take away, and Active() stays
// false, so the tests that need it say they were skipped.
#include "GuiTestSupport.h"

struct WithoutPrivileges::Saved {};

WithoutPrivileges::WithoutPrivileges() = default;
WithoutPrivileges::~WithoutPrivileges() = default;
