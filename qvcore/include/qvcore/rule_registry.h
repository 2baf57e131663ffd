#pragma once

// The registry part of the rule scan (CheckRegistryRecord, declared in rules.h) and the registry checks it
// is made of.
//
// CheckRegistryRecord reads the R record of the section at engine.Scan().scanPosition. Each "|" entry (see
// registry_entry.h) is looked for in its own place and in the places a program leaves copies of it:
//   - a service key: its LEGACY_ enumeration key and its copies in ControlSet001 to ControlSet003;
//   - an uninstall key: the ARPCache keys of both user roots and the per-user uninstall key;
//   - a key under "software" (not "software\microsoft") of HKLM or HKCU: the other root, HKU\.Default and
//     every user of HKU;
//   - a type library ("hkcr\typelib\{...}"): never when its win32 file is a trusted system file; a type
//     library found leads to the interfaces that name it.
// Each place that exists is one line of the returned text, once per scan (Scan().reported):
//
//     HKLM\software\glimmerbar
//     HKLM\SYSTEM\ControlSet001\Services\glimsvc
//     HKLM\software\microsoft\windows\currentversion\run\"Glimmerbar"
//
// Keys are written with the upper-case root word and the key as the pattern writes it. A value entry reads
// at most 496 bytes of data; data given after "=" must match without regard to case (a DWORD as decimal
// text).

#include "platform/registry.h"
#include "qvcore/registry_entry.h"

#include <optional>
#include <string>
#include <string_view>

class CScanEngine;
class CRegistryListings;

// Whether an entry exists at a place: its key (a Key entry, or a KeyOrValue entry read as a key), else its
// value in the key before it (KeyOrValue) or the value the entry names, with the data it gives (Value).
// keyPath stands in for the entry's key path (KeyPath()) at another place. With listings (the scan's), keys
// and values its listings show absent are answered without asking the registry.
bool RegistryEntryExistsAt(const qv::platform::registry::Registry& registry,
                           qv::platform::registry::Root root, std::string_view keyPath,
                           const RegistryEntry& entry, CRegistryListings* listings = nullptr);

// The text of a value's data as the registry rules compare it: strings up to their first NUL, a DWORD in
// decimal, other types their bytes up to the first NUL.
std::string RegistryValueText(const qv::platform::registry::Value& value);
