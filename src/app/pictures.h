// The installer's pictures, compiled into the program from resources/ and served by name
// ("icons/close", "icons/program/16", ...) through the platform's resources.
#pragma once

namespace lumora::app {

// Makes the pictures known to the platform; calling it again does nothing more.
void RegisterPictures();

}  // namespace lumora::app
