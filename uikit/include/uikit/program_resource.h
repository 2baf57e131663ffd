#pragma once

// The pictures a program carries. A program here carries its resources as files of the program folder, one
// folder a program (resource numbers of two programs may be the same):
//
//     <program folder>/res/<program>/<id>.bmp        a bitmap resource
//     <program folder>/res/<program>/<TYPE>/<id>     a resource of a named type ("PNG", "GIF", ...)
//
// <program> is the running executable's file name (qvmon, QvFileSecret, ...).
//
//     label->SetBitmap(141, 0, 0, 0, 0);              // loads ProgramResourcePath(141)

#include <string>
#include <string_view>

// The file of resource `id` of `type` ("BITMAP" or empty for a bitmap; types are kept as written) under a
// program's resource folder (ending in '/').
std::string ResourcePath(std::string_view resource_folder, int id, std::string_view type = {});

// The running program's resource folder: the program folder, "res/", the executable's name and '/', unless
// SetProgramResourceFolder chose another (tests and tools do).
std::string ProgramResourceFolder();
void SetProgramResourceFolder(std::string folder);

// ResourcePath under the running program's resource folder.
std::string ProgramResourcePath(int id, std::string_view type = {});
