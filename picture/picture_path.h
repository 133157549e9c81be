#pragma once
// Turns the "Image File" parameter's free text into the path that is opened.

#include <string>

// Trims blanks and quotes and unwraps a file:// URL (optional "localhost", a drive
// letter's leading slash, percent-escapes). Plain paths pass through untouched.
// Never fails: text with nothing usable gives the empty path (no picture wanted).
std::string resolvePicturePath(const std::string& text);
