// The test photos with annotated faces, as a host would hand them to the
// plug-in: RGBA textures with the bottom row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facetest {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows bottom first, as OpenGL takes them
};

// A face's centre and height as fractions of the picture, y up.
struct Face {
    float cx, cy, h;
};

struct Photo {
    std::string file;
    Picture picture;
    std::vector<Face> faces;
};

// Every photo listed in `truthFile` (truth.json), read from `dir`; false with a
// reason when one is missing.
bool loadPhotos(const std::string& dir, const std::string& truthFile, std::vector<Photo>& photos, std::string& error);
// One picture file (JPEG or PNG); its faces come from `truth` when listed
// there under the file's name.
bool loadPhoto(const std::string& path, const std::string& truth, Photo& photo, std::string& error);

// The picture turned by `degrees` counter-clockwise about its centre, on the
// same canvas (corners black); faces are turned with it.
Photo rotated(const Photo& photo, float degrees);

// The middle `width` x `height` of the picture after scaling it to cover that size.
Photo covering(const Photo& photo, int width, int height);

// Distance between two points in picture heights (x scaled by the aspect).
float distanceInHeights(float ax, float ay, float bx, float by, float aspect);

}  // namespace facetest
