// Registry key removal for the repair and the boot-time applier: a key leaves with its whole subtree, and
// the keys the system is built on never leave, whatever an item or a list handed over names (the rule is
// the platform's, platform/removal_rule.h, which every program that removes keys asks).

#include "platform/removal_rule.h"
#include "qvcore/engine.h"
#include "qvcore/registry_entry.h"
#include "qvcore/repair.h"
#include "support/split.h"

#include <algorithm>
#include <string>
#include <vector>

namespace registry = qv::platform::registry;
using registry::Root;

std::optional<std::string> WhyKeyIsKept(Root root, std::string_view subKey) {
    return qv::platform::removal_rule::why_key_is_kept(root, subKey);
}

int GrantFullAccessTree(registry::Registry& reg, Root root, std::string_view subKey) {
    if (auto key = reg.open_key(root, subKey))
        (void)key->grant_full_access();
    return 1;
}

int ResetKeySecurity(registry::Registry& reg, Root root, std::string_view subKey) {
    return GrantFullAccessTree(reg, root, subKey);
}

qv::Result<void> RemoveRegistryTree(registry::Registry& reg, Root root, std::string_view subKey) {
    if (auto why = WhyKeyIsKept(root, subKey))
        return qv::Error(qv::ErrorCode::Denied, *why);
    if (!reg.key_exists(root, subKey))
        return {};
    GrantFullAccessTree(reg, root, subKey);
    return reg.delete_tree(root, subKey);
}

int ForceDeleteRegistryTree(registry::Registry& reg, Root root, std::string_view subKey) {
    (void)RemoveRegistryTree(reg, root, subKey);
    return 0;
}
