#pragma once
// Opens a picture file by its UTF-8 name. The only place that knows the platform's
// file-name rules.

#include <cstdio>
#include <string>

// Returns a stream opened for reading raw bytes, or null with `error` set to
// "not found" (missing, not a regular file, no rights: the user is told the same).
std::FILE* openPictureFile(const std::string& path, std::string& error);
