// The face detector call the tracker makes: libfacedetection's interface,
// answered by our own BlazeFace-based network.
#pragma once

// Size of the result buffer the caller passes.
#ifndef DETECT_BUFFER_SIZE
#define DETECT_BUFFER_SIZE 0x9000
#endif

// Finds faces in a BGR picture (3 bytes a pixel, rows from the top, `step`
// bytes a row, 32..1024 pixels a side). Writes into `result_buffer` an int32
// count followed by 16 int16 per face: confidence percent, x, y, width,
// height, five landmarks as x, y pairs (eyes with the image-left one first,
// nose tip, mouth, the better visible ear), one unused; strongest first.
// Answers result_buffer, or null when the buffer is null; a list of no faces
// for any other unusable argument. Safe to call from several threads (calls
// run one at a time); internal to the plug-in, never exported.
int* facedetect_cnn(unsigned char* result_buffer, unsigned char* bgr_image_data, int width, int height, int step);

// The same faces as facedetect_cnn, unrounded: an int32 count followed by 16
// floats per face: score 0..1, x, y, width, height, the five landmarks, one
// unused (0), in pixels with y down. At most 512 faces, which the same
// DETECT_BUFFER_SIZE bytes hold. Arguments and answers as facedetect_cnn.
int* facedetect_cnn_float(unsigned char* result_buffer, unsigned char* bgr_image_data, int width, int height, int step);
