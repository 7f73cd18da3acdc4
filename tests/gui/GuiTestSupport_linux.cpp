/*
 * Reads the thread's capability sets with capget, writes a copy without the effective bits through
 * capset, and on destruction writes the kept sets back if that had worked.
 */
#include "GuiTestSupport.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

struct WithoutPrivileges::Saved {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

WithoutPrivileges::WithoutPrivileges() : saved_(std::make_unique<Saved>()) {
    if (syscall(SYS_capget, &saved_->header, saved_->data) != 0)
        return;
    // The permitted bits stay in the copy; without them the destructor could not raise the
    // effective ones again.
    Saved none = *saved_;
    for (__user_cap_data_struct &set : none.data)
        set.effective = 0;
    active_ = syscall(SYS_capset, &none.header, none.data) == 0;
}

WithoutPrivileges::~WithoutPrivileges() {
    if (active_)
        syscall(SYS_capset, &saved_->header, saved_->data);
}
