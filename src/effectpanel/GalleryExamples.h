#pragma once
// The effect gallery's example pictures, linked into the program: one JPEG per effect
// code (resources/gallery/EG<code>.jpg). Nothing is decoded until asked.
#include <QByteArray>

// The JPEG bytes of the code's example (shared, not copied); empty when there is none.
QByteArray GalleryExampleData(int code);
