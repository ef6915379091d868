#pragma once
// The effect gallery's example pictures, linked into the program: "EG" + effect code.
#include <QImage>
#include <string_view>

std::string_view EmbeddedGalleryExamples();
// The example of an effect; false when it has none.
bool LoadExample(int code, QImage& picture);
