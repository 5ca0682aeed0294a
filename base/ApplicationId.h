#pragma once

#include <string>
#include <string_view>

namespace tsr {

// The one name the desktop knows an application by: its application id on the session bus
// (the single-instance name), the file name of its desktop entry without ".desktop", the
// key of its launcher badge and its window class. It is the bundle identifier whenever that
// is a valid application id (reverse-DNS, as bundle identifiers are); otherwise the nearest
// valid one: characters outside A-Z a-z 0-9 _ - become "_", an empty element becomes "_",
// an element that starts with a digit gets a "_" in front ("com.example.2048" becomes
// "com.example._2048"), a single element is put under "org.tessara.", and the result is cut
// to 255 characters.
std::string applicationIdForBundleIdentifier(std::string_view bundleIdentifier);

// The desktop entry's file name: the application id and ".desktop".
std::string desktopFileIdForBundleIdentifier(std::string_view bundleIdentifier);

} // namespace tsr
