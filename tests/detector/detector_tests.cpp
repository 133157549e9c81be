// facedetect_cnn: argument checks, the answer's layout, faces found at their
// places in real photos, landmark order, suppression and blending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

#include "fx/face/cnn/detector.h"
#include "fx/face/cnn/facedetectcnn.h"
#include "photos.h"

// Test names and messages show a kernel path by its name.
namespace fx::cnn {
// googletest looks PrintTo up through the argument's namespace, so it has to stand in fx::cnn
// beside KernelPath; inside the anonymous namespace below it would not be found.
void PrintTo(KernelPath path, std::ostream* os) { *os << kernelPathName(path); }
}  // namespace fx::cnn

namespace {

using fx::cnn::Candidate;
using fx::cnn::Face;
using qmtest::Box;
using qmtest::Image;

// One entry of the integer answer as parse() unpacks it. The box is kept as corners, so that iou()
// can take it as it is.
struct Record {
    // In percent: 60 stands for a score of 0.6.
    int confidence;
    Box box;
    // Five points as x, y pairs: x at the even indices, y at the odd ones.
    float lm[10];
    // The sixteenth value of a record, which RecordsFollowTheLayout expects to be 0.
    int unused;
};

// Unpacks the integer answer: a 4-byte count, then 32 bytes per face holding sixteen 16-bit
// values, so face 2 starts at byte 4 + 64 = 68. The values are copied out with memcpy because the
// buffer is plain bytes and is not to be read through pointers of another type.
std::vector<Record> parse(const unsigned char* buffer) {
    int32_t n = 0;
    std::memcpy(&n, buffer, 4);
    std::vector<Record> out;
    for (int i = 0; i < n; ++i) {
        int16_t v[16];
        std::memcpy(v, buffer + 4 + 32 * i, sizeof v);
        // The answer gives left, top, width and height, and the record wants corners: 10, 20, 30,
        // 40 becomes 10, 20 to 40, 60.
        Record r{v[0], {float(v[1]), float(v[2]), float(v[1] + v[3]), float(v[2] + v[4])}, {}, v[15]};
        for (int k = 0; k < 10; ++k) r.lm[k] = v[5 + k];
        out.push_back(r);
    }
    return out;
}

// Calls facedetect_cnn and unpacks its answer. A step of 0 stands for rows without padding, width
// x 3 bytes each; RowStepAndOddSizesKeepFacesInPlace passes its own.
std::vector<Record> run(Image& img, int step = 0) {
    // Filled with a non-zero pattern, so that a count or a field the call leaves unwritten does
    // not pass for a proper zero.
    std::vector<unsigned char> buffer(DETECT_BUFFER_SIZE, 0xAB);
    int* r = facedetect_cnn(buffer.data(), img.bgr.data(), img.width, img.height, step ? step : img.width * 3);
    EXPECT_EQ(static_cast<void*>(r), static_cast<void*>(buffer.data()));
    return parse(buffer.data());
}

// ---- arguments ----------------------------------------------------------------

TEST(FaceDetectCnnArguments, NullResultBufferAnswersNull) {
    // The picture and its sizes are usable here, which leaves the missing result buffer as the one
    // reason for a null answer.
    std::vector<unsigned char> img(64 * 64 * 3, 128);
    EXPECT_EQ(facedetect_cnn(nullptr, img.data(), 64, 64, 64 * 3), nullptr);
}

TEST(FaceDetectCnnArguments, UnusableInputAnswersAnEmptyList) {
    // Each case breaks one rule and keeps the rest in order, so a failure names the check at
    // fault. The sizes sit one beyond the accepted range of 32 to 1024, and the step of 191 is one
    // byte short of 64 x 3 = 192.
    struct Case {
        const char* what;
        bool image;
        int width, height, step;
    } cases[] = {
        {"no picture", false, 64, 64, 192},    {"width 31", true, 31, 64, 93},
        {"height 31", true, 64, 31, 192},      {"width 1025", true, 1025, 64, 3075},
        {"height 1025", true, 64, 1025, 192},  {"negative width", true, -64, 64, 192},
        {"zero height", true, 64, 0, 192},     {"step below width x 3", true, 64, 64, 191},
        {"negative step", true, 64, 64, -192},
    };
    // Large enough for the biggest case: 1025 x 64 at 3075 bytes a row reads 196,800 bytes, well
    // inside this block, even if the size were not refused.
    std::vector<unsigned char> img(1025 * 1025 * 3, 128);
    for (const Case& c : cases) {
        std::vector<unsigned char> buffer(DETECT_BUFFER_SIZE, 0xAB);
        int* r = facedetect_cnn(buffer.data(), c.image ? img.data() : nullptr, c.width, c.height, c.step);
        // Fatal, because the next check reads through r, which must not be null there.
        ASSERT_EQ(static_cast<void*>(r), static_cast<void*>(buffer.data())) << c.what;
        EXPECT_EQ(r[0], 0) << c.what;
    }
}

TEST(FaceDetectCnnArguments, SmallestAndLargestSidesAreAccepted) {
    // The side under test is the width; the height stays at 32, the smallest accepted.
    for (int side : {32, 1024}) {
        Image img;
        img.width = side;
        img.height = 32;
        img.bgr.assign(size_t(side) * 32 * 3, 90);
        EXPECT_TRUE(run(img).empty()) << "a flat grey picture holds no face, side " << side;
    }
}

// ---- network input -------------------------------------------------------------

// The picture reaches the network as RGB in -1..1, area-averaged when it is
// larger than the network's side limit, black beyond its edges.
TEST(NetworkInput, ScaledPictureIsTheAreaAverageInRgbOrder) {
    struct Case {
        const char* what;
        int width, height, factor;  // factor: source pixels per network pixel
    } cases[] = {{"own size", 200, 50, 1}, {"halved", 1000, 100, 2}, {"quartered", 960, 128, 4}};
    for (const Case& c : cases) {
        std::vector<unsigned char> bgr(size_t(c.width) * c.height * 3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Each channel follows its own rule: blue is constant, green changes along the
                // row, red from row to row. Swapped channels or swapped axes therefore give wrong
                // values. The formulas stay within a byte: green ends at 199, and red at 254 in
                // the tallest case of 128 rows.
                unsigned char* p = &bgr[(size_t(y) * c.width + x) * 3];
                p[0] = 10;                        // blue
                p[1] = (unsigned char)(x % 200);  // green
                p[2] = (unsigned char)(y * 2);    // red
            }
        fx::cnn::Detector det;
        // The side limit is what sets the scale: 1000 x 100 with a factor of 2 gets a limit of
        // 500, so the picture enters the network as 500 x 50.
        det.settings().maxSide = std::max(c.width, c.height) / c.factor;
        det.prepareInput(bgr.data(), c.width, c.height, c.width * 3);
        const int w = c.width / c.factor, h = c.height / c.factor;
        // The network's sides are the scaled picture's rounded up to multiples of 32: 500 x 50
        // gives 512 x 64, and 240 x 32 gives 256 x 32.
        ASSERT_EQ(det.netWidth(), (w + 31) / 32 * 32) << c.what;
        ASSERT_EQ(det.netHeight(), (h + 31) / 32 * 32) << c.what;
        const float* in = det.network().input();
        for (int y = 0; y < det.netHeight(); ++y) {
            for (int x = 0; x < det.netWidth(); ++x) {
                const float* v = in + (size_t(y) * det.netWidth() + x) * 3;
                // What is expected right of and below the picture: black, as 0 / 127.5 - 1 = -1.
                float want[3] = {-1, -1, -1};
                if (x < w && y < h) {
                    // Recomputes the average from the formulas that filled the picture,
                    // independently of the detector. Halved, network pixel 1,0 covers columns 2
                    // and 3 of rows 0 and 1: green averages 2.5 and red 1. Blue needs no sum,
                    // being 10 everywhere.
                    double r = 0, g = 0;
                    for (int dy = 0; dy < c.factor; ++dy)
                        for (int dx = 0; dx < c.factor; ++dx) {
                            r += (y * c.factor + dy) * 2;
                            g += (x * c.factor + dx) % 200;
                        }
                    const double n = double(c.factor) * c.factor;
                    // Dividing by 127.5 and taking off 1 maps 0..255 onto -1..1.
                    want[0] = float(r / n / 127.5 - 1);
                    want[1] = float(g / n / 127.5 - 1);
                    want[2] = float(10 / 127.5 - 1);
                }
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(v[ch], want[ch], 1e-5) << c.what << " at " << x << "," << y << " channel " << ch;
            }
        }
    }
}

// ---- real photos -----------------------------------------------------------------

class Photos : public ::testing::Test {
protected:
    // googletest calls this once per suite, and PathPhotos inherits it, so the check below keeps
    // the photos from being loaded and appended a second time.
    static void SetUpTestSuite() {
        if (!full_.empty()) return;  // suites derived from this one share the photos
        std::string error;
        const std::string dir = QM_PHOTO_DIR;
        ASSERT_TRUE(qmtest::loadTruth(QM_TRUTH_JSON, truth_, error)) << error;
        for (const qmtest::Photo& p : truth_) {
            Image img;
            ASSERT_TRUE(qmtest::loadImage(dir + "/" + p.file, img, error)) << error;
            full_.push_back(std::move(img));
        }
    }
    // Photo i with its long side `side`, and its truth boxes in that size.
    static Image scaled(size_t i, int side, std::vector<Box>& boxes) {
        // scaleLongSide reports the factor it used, and the truth boxes are multiplied by the same
        // one to stay on their faces.
        float s = 1;
        Image img = qmtest::scaleLongSide(full_[i], side, &s);
        boxes.clear();
        for (const Box& b : truth_[i].faces) boxes.push_back({b.x0 * s, b.y0 * s, b.x1 * s, b.y1 * s});
        return img;
    }
    // Parallel lists: truth_[i] describes full_[i], since both are filled in the order of the
    // truth file.
    static std::vector<qmtest::Photo> truth_;
    static std::vector<Image> full_;
};
std::vector<qmtest::Photo> Photos::truth_;
std::vector<Image> Photos::full_;

// Every annotated face is found once, at IoU >= 0.5, with confidence >= 0.6,
// and nothing else is reported that strongly.
void expectFaces(const std::vector<Record>& found, const std::vector<Box>& truth, const char* what) {
    // Marks detections already matched to a truth box, so that one detection cannot answer for two
    // faces. It also catches doubles: when two strong detections cover one face, the second stays
    // unmarked and is reported below as unexpected.
    std::vector<char> used(found.size(), 0);
    for (const Box& t : truth) {
        int hit = -1;
        for (size_t d = 0; d < found.size(); ++d)
            if (!used[d] && found[d].confidence >= 60 && qmtest::iou(found[d].box, t) >= 0.5f) hit = int(d);
        EXPECT_GE(hit, 0) << what << ": no face at " << t.x0 << "," << t.y0 << " " << t.x1 << "," << t.y1;
        if (hit >= 0) used[size_t(hit)] = 1;
    }
    // Detections under 60 may be left over without failing the test; they count neither as a hit
    // nor as a false find.
    for (size_t d = 0; d < found.size(); ++d)
        EXPECT_TRUE(used[d] || found[d].confidence < 60)
            << what << ": unexpected face at " << found[d].box.x0 << "," << found[d].box.y0;
}

TEST_F(Photos, RecordsFollowTheLayout) {
    std::vector<Box> truth;
    Image img = scaled(4, 480, truth);
    const std::vector<Record> found = run(img);
    // An empty answer would skip the loop below and pass without having checked anything.
    ASSERT_FALSE(found.empty());
    for (size_t i = 0; i < found.size(); ++i) {
        const Record& r = found[i];
        EXPECT_GE(r.confidence, 20) << "candidates below 0.2 are dropped";
        EXPECT_LE(r.confidence, 100);
        if (i > 0) {
            EXPECT_LE(r.confidence, found[i - 1].confidence) << "strongest first";
        }
        EXPECT_GT(r.box.x1 - r.box.x0, 1);
        EXPECT_GT(r.box.y1 - r.box.y0, 1);
        // Width over height, so a box 100 high is about 77 wide. The tolerance leaves room for
        // sides rounded to whole pixels.
        const float aspect = (r.box.x1 - r.box.x0) / (r.box.y1 - r.box.y0);
        EXPECT_NEAR(aspect, 0.77f, 0.03f) << "forehead-to-chin boxes";
        EXPECT_EQ(r.unused, 0);
        // Comparing each record with those before it covers every pair once. 0.45 is also the
        // limit the Suppression tests hand to suppress().
        for (size_t j = 0; j < i; ++j) EXPECT_LE(qmtest::iou(r.box, found[j].box), 0.45f) << "overlaps are reduced";
    }
}

// Runs the same picture through both entry points and compares them record by record. The float
// answer has the same shape, a 4-byte count and sixteen values per face, but with 4-byte values,
// so its records are 64 bytes apart instead of 32.
TEST_F(Photos, FloatAnswersAreTheSameFacesUnrounded) {
    std::vector<Box> truth;
    Image img = scaled(1, 480, truth);
    const std::vector<Record> rounded = run(img);
    std::vector<unsigned char> buffer(DETECT_BUFFER_SIZE, 0xAB);
    int* r = facedetect_cnn_float(buffer.data(), img.bgr.data(), img.width, img.height, img.width * 3);
    ASSERT_EQ(static_cast<void*>(r), static_cast<void*>(buffer.data()));
    // Fatal, because the loop below pairs the records by index and would otherwise read past the
    // shorter list.
    ASSERT_EQ(r[0], static_cast<int>(rounded.size()));
    ASSERT_FALSE(rounded.empty());
    int fractional = 0;
    for (size_t i = 0; i < rounded.size(); ++i) {
        float f[16];
        std::memcpy(f, buffer.data() + 4 + 64 * i, sizeof f);
        // The percentage is cut off, not rounded: a score of 0.876 has to show as 87.
        EXPECT_EQ(static_cast<int>(f[0] * 100.0f), rounded[i].confidence) << i;
        const float box[4] = {f[1], f[2], f[3], f[4]};
        // parse() turned width and height into corners; the subtraction turns them back for
        // comparison with the float record.
        const float whole[4] = {rounded[i].box.x0, rounded[i].box.y0, rounded[i].box.x1 - rounded[i].box.x0,
                                rounded[i].box.y1 - rounded[i].box.y0};
        for (int k = 0; k < 4; ++k) {
            // Half a pixel is the most that rounding to the nearest whole number can move a value.
            EXPECT_NEAR(box[k], whole[k], 0.5f) << i << " box " << k;
            // Counts the box values that are not whole. Without one, the float answer could be the
            // integer answer merely converted, and the checks above would still pass.
            fractional += box[k] != std::round(box[k]);
        }
        for (int k = 0; k < 10; ++k) EXPECT_NEAR(f[5 + k], rounded[i].lm[k], 0.5f) << i << " landmark " << k;
        EXPECT_EQ(f[15], 0.0f);
    }
    EXPECT_GT(fractional, 0) << "the boxes keep their fractions";
    EXPECT_EQ(facedetect_cnn_float(nullptr, img.bgr.data(), img.width, img.height, img.width * 3), nullptr);
}

TEST_F(Photos, LandmarksAreEyesNoseMouthAndAnEar) {
    // The mirrored round shows that landmark 0 goes by the side of the image: the same order is
    // expected after left and right have changed places.
    for (bool mirrored : {false, true}) {
        for (size_t i = 0; i < full_.size(); ++i) {
            std::vector<Box> truth;
            Image img = scaled(i, 480, truth);
            if (mirrored) {
                // Swaps each pixel of the left half with its counterpart on the right. With an odd
                // width the middle column stays where it is.
                for (int y = 0; y < img.height; ++y)
                    for (int x = 0; x < img.width / 2; ++x)
                        for (int c = 0; c < 3; ++c)
                            std::swap(img.bgr[(size_t(y) * img.width + x) * 3 + c],
                                      img.bgr[(size_t(y) * img.width + img.width - 1 - x) * 3 + c]);
                // Mirroring also exchanges the left and right edges: in a picture 480 wide, a box
                // from 100 to 160 becomes 320 to 380.
                for (Box& b : truth) b = {img.width - b.x1, b.y0, img.width - b.x0, b.y1};
            }
            const std::string what = truth_[i].file + (mirrored ? " mirrored" : "");
            const std::vector<Record> found = run(img);
            expectFaces(found, truth, what.c_str());
            for (const Record& r : found) {
                if (r.confidence < 60) continue;
                // The points in order: p[0..1] and p[2..3] the eyes, p[4..5] the nose, p[6..7] the
                // mouth, p[8..9] the ear.
                const float* p = r.lm;
                const float h = r.box.y1 - r.box.y0;
                EXPECT_LT(p[0], p[2]) << what << ": landmark 0 is the image-left eye";
                const float eyeY = (p[1] + p[3]) / 2;
                EXPECT_GT(p[5], eyeY) << what << ": nose below the eyes";
                EXPECT_GT(p[7], p[5]) << what << ": mouth below the nose";
                EXPECT_TRUE(p[8] < p[0] || p[8] > p[2]) << what << ": an ear lies outside the eyes";
                // Stops before the fifth point: the ear is not required to lie within the box.
                for (int k = 0; k < 4; ++k) {
                    EXPECT_GE(p[2 * k], r.box.x0) << what << " landmark " << k;
                    EXPECT_LE(p[2 * k], r.box.x1) << what << " landmark " << k;
                    EXPECT_GE(p[2 * k + 1], r.box.y0) << what << " landmark " << k;
                    EXPECT_LE(p[2 * k + 1], r.box.y1) << what << " landmark " << k;
                }
                EXPECT_LT(eyeY, r.box.y0 + 0.6f * h) << what << ": eyes in the upper part";
            }
        }
    }
}

TEST_F(Photos, RowStepAndOddSizesKeepFacesInPlace) {
    // A crop of 0 keeps the whole picture. The 37 padding bytes make the step a multiple of
    // neither 3 nor 4: a row 480 pixels wide takes 1440 + 37 = 1477 bytes.
    struct Case {
        const char* what;
        int side;  // long side of the scaled photo
        int cropW, cropH;
        int extraStep;  // padding bytes after each row
    } cases[] = {
        {"padded rows", 480, 0, 0, 37},
        {"size not a multiple of 32", 480, 453, 301, 0},
        {"largest accepted side, scaled for the network", 1024, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Box> truth;
        Image img = scaled(0, c.side, truth);
        if (c.cropW) img = qmtest::crop(img, 0, 0, c.cropW, c.cropH);
        // The padding is white, so a reader that ignored the step would take it for pixels and
        // shift each following row further.
        std::vector<unsigned char> rows(size_t(img.width * 3 + c.extraStep) * img.height, 0xFF);
        for (int y = 0; y < img.height; ++y)
            std::memcpy(rows.data() + size_t(y) * (img.width * 3 + c.extraStep),
                        img.bgr.data() + size_t(y) * img.width * 3, size_t(img.width) * 3);
        // Keeps the width and height of the picture but holds the padded rows, so it has to go to
        // run() together with its own step.
        Image stepped = img;
        stepped.bgr = rows;
        std::vector<Box> inside;
        // The crop starts at 0,0, so the truth boxes keep their coordinates; those reaching past
        // its right or lower edge are dropped.
        for (const Box& b : truth)
            if (b.x1 <= img.width && b.y1 <= img.height) inside.push_back(b);
        ASSERT_FALSE(inside.empty()) << c.what;
        expectFaces(run(stepped, img.width * 3 + c.extraStep), inside, c.what);
    }
}

// Close-ups: faces half or more of a 480x270 frame's height, beyond what the
// network finds at full scale.
TEST_F(Photos, CloseUpsAreFound) {
    for (float share : {0.5f, 0.7f}) {
        int tried = 0;
        for (size_t i = 0; i < full_.size(); ++i) {
            for (const Box& b : truth_[i].faces) {
                // Picks a 16:9 window in which the face takes the wanted share of the height. A
                // face 200 high at a share of 0.5 gives a window of 711 x 400.
                const int ch = int((b.y1 - b.y0) / share), cw = ch * 16 / 9;
                const int cx = int((b.x0 + b.x1) / 2) - cw / 2, cy = int((b.y0 + b.y1) / 2) - ch / 2;
                // Windows that leave the photo are skipped, since the crop would have no pixels
                // there.
                if (cx < 0 || cy < 0 || cx + cw > full_[i].width || cy + ch > full_[i].height) continue;
                Image frame = qmtest::scaleArea(qmtest::crop(full_[i], cx, cy, cw, ch), 480, 270);
                // Carries the face's box into the 480 x 270 frame. For the window of 711 the
                // factor is about 0.675, so the face of 200 becomes 135 high, half of 270.
                const float s = 480.0f / cw;
                const std::vector<Box> face = {{(b.x0 - cx) * s, (b.y0 - cy) * s, (b.x1 - cx) * s, (b.y1 - cy) * s}};
                std::vector<Record> found = run(frame);
                // Only the centred face is annotated whole; neighbours cut by the crop may show too.
                found.erase(std::remove_if(found.begin(), found.end(),
                                           [&](const Record& r) { return qmtest::iou(r.box, face[0]) < 0.1f; }),
                            found.end());
                const std::string what = truth_[i].file + " close-up at " + std::to_string(int(share * 100)) + "%";
                expectFaces(found, face, what.c_str());
                ++tried;
            }
        }
        // Guards against the skip above leaving too few close-ups for the test to mean anything.
        EXPECT_GE(tried, 10) << "close-ups at " << share;
    }
}

TEST_F(Photos, ChangingSizesGivesTheSameAnswers) {
    // More sizes than the network keeps plans for (eight), in turn twice: a size seen
    // before, kept or planned again, answers as a fresh detector does.
    std::vector<Box> truth;
    std::vector<Image> pictures;
    const int sides[] = {480, 320, 96, 128, 64, 200, 256, 640, 160, 384};
    // Takes the photos in turn, starting over if there are fewer photos than sizes. The truth
    // boxes are not needed, as the comparison is between two detectors.
    for (size_t i = 0; i < std::size(sides); ++i) pictures.push_back(scaled(i % full_.size(), sides[i], truth));
    // Lives through both rounds and so carries its kept plans from size to size, while `fresh`
    // below starts anew for each picture.
    fx::cnn::Detector turns;
    std::vector<Face> expected, got;
    int compared = 0;
    for (int round = 0; round < 2; ++round)
        for (const Image& p : pictures) {
            SCOPED_TRACE(p.width);
            fx::cnn::Detector fresh;
            ASSERT_TRUE(fresh.detect(p.bgr.data(), p.width, p.height, p.width * 3, expected));
            ASSERT_TRUE(turns.detect(p.bgr.data(), p.width, p.height, p.width * 3, got));
            ASSERT_EQ(expected.size(), got.size());
            for (size_t i = 0; i < got.size(); ++i, ++compared) {
                // Compared exactly, not within a tolerance: both detectors use the same kernels on
                // the same picture, so a difference has to come from what `turns` kept.
                EXPECT_EQ(expected[i].score, got[i].score);
                EXPECT_EQ(expected[i].x, got[i].x);
                EXPECT_EQ(expected[i].h, got[i].h);
                EXPECT_EQ(expected[i].landmarks[3], got[i].landmarks[3]);
            }
        }
    // Without this, pictures that yield no faces would make the comparison pass while empty. The
    // count runs over both rounds.
    EXPECT_GE(compared, 16) << "faces to compare at most sizes";
}

// ---- every kernel path ---------------------------------------------------------

// facedetect_cnn on one kernel path per test; a path this processor lacks is
// skipped with a message.
class PathPhotos : public Photos, public ::testing::WithParamInterface<fx::cnn::KernelPath> {
protected:
    // GTEST_SKIP returns from SetUp, so an unsupported path is never set on the shared detector,
    // and the test's body does not run.
    void SetUp() override {
        if (!fx::cnn::kernelPathSupported(GetParam()))
            GTEST_SKIP() << fx::cnn::kernelPathName(GetParam()) << " kernels: not supported by this processor";
        fx::cnn::configureSharedDetector(GetParam(), 0);
    }
    // The shared detector outlives the test; putting it back to Auto keeps this path from leaking
    // into later tests that call facedetect_cnn.
    void TearDown() override { fx::cnn::configureSharedDetector(fx::cnn::KernelPath::Auto, 0); }
};

TEST_P(PathPhotos, EveryFaceIsFoundAtItsPlace) {
    for (size_t i = 0; i < full_.size(); ++i) {
        for (int side : {320, 480, 640}) {
            std::vector<Box> truth;
            Image img = scaled(i, side, truth);
            const std::string what = truth_[i].file + " at " + std::to_string(side);
            expectFaces(run(img), truth, what.c_str());
        }
    }
}

// The raw network outputs of a float path equal the SSE2 baseline's but for
// rounding (another order of the same sums), also at sizes that leave partial
// tiles everywhere and at the smallest network.
TEST_P(PathPhotos, NetworkMatchesTheBaseline) {
    if (GetParam() == fx::cnn::KernelPath::Sse2) GTEST_SKIP() << "sse2 is the baseline";
    // 453, 301, 37 and 45 are not multiples of 32, which makes the picture end inside a tile on
    // both axes.
    struct Case {
        int side, cropW, cropH;  // photo 3 with this long side, then cropped (0: whole)
    } cases[] = {{480, 0, 0}, {480, 453, 301}, {200, 37, 45}};
    for (const Case& c : cases) {
        std::vector<Box> truth;
        Image img = scaled(3, c.side, truth);
        if (c.cropW) img = qmtest::crop(img, (img.width - c.cropW) / 2, (img.height - c.cropH) / 2, c.cropW, c.cropH);
        const std::string what = std::to_string(img.width) + "x" + std::to_string(img.height);
        // Detectors of its own instead of the shared one, because the raw outputs are read from
        // each network after detect().
        fx::cnn::Detector path, base;
        path.setKernelPath(GetParam());
        base.setKernelPath(fx::cnn::KernelPath::Sse2);
        std::vector<Face> fp, fb;
        ASSERT_TRUE(path.detect(img.bgr.data(), img.width, img.height, img.width * 3, fp));
        ASSERT_TRUE(base.detect(img.bgr.data(), img.width, img.height, img.width * 3, fb));
        const size_t cells = size_t(path.network().gridWidth()) * path.network().gridHeight();
        // Has to hold before the loop, which uses one cell index for both networks.
        ASSERT_EQ(cells, size_t(base.network().gridWidth()) * base.network().gridHeight());
        for (size_t i = 0; i < cells; ++i) {
            ASSERT_NEAR(path.network().scores()[i * fx::cnn::Network::scoreStride()],
                        base.network().scores()[i * fx::cnn::Network::scoreStride()], 1e-3)
                << what << " cell " << i;
            for (int k = 0; k < 16; ++k)
                ASSERT_NEAR(path.network().boxes()[i * fx::cnn::Network::boxStride() + k],
                            base.network().boxes()[i * fx::cnn::Network::boxStride() + k], 1e-3)
                    << what << " cell " << i;
        }
        ASSERT_EQ(fp.size(), fb.size()) << what;
    }
}

// Takes the answers of two pictures of different sizes on one thread first, then has four threads
// ask for them at the same time. An answer computed from another caller's picture or size would
// differ from the one taken alone.
TEST_P(PathPhotos, ConcurrentCallersGetTheirOwnAnswers) {
    std::vector<Box> ta, tb;
    Image a = scaled(0, 480, ta);
    Image b = scaled(5, 320, tb);
    const std::vector<Record> ra = run(a), rb = run(b);
    // Sized before the threads start: each thread writes its own element and the outer vector
    // never grows, so no lock is needed.
    std::vector<std::vector<Record>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Image& img = (t % 2) ? b : a;
            std::vector<unsigned char> buffer(DETECT_BUFFER_SIZE);
            for (int rep = 0; rep < 3; ++rep) {
                facedetect_cnn(buffer.data(), img.bgr.data(), img.width, img.height, img.width * 3);
                got[size_t(t)] = parse(buffer.data());
            }
        });
    // The answers may be read from here on; before the joins a thread could still be writing its
    // element.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        const std::vector<Record>& want = (t % 2) ? rb : ra;
        ASSERT_EQ(got[size_t(t)].size(), want.size()) << "thread " << t;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[size_t(t)][i].box.x0, want[i].box.x0);
    }
}

// Makes one instance of each PathPhotos test per kernel path. The generator's names become part of
// the test names, so they must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, PathPhotos, ::testing::ValuesIn(fx::cnn::kKernelPaths),
                         [](const ::testing::TestParamInfo<fx::cnn::KernelPath>& p) {
                             return std::string(fx::cnn::kernelPathName(p.param));
                         });

// ---- suppression and blending --------------------------------------------------

Face face(float score, float x, float y, float w, float h) {
    // Value-initialised, so the landmarks are zero and not left undefined. x and y are the upper
    // left corner, unlike a Candidate's centre.
    Face f{};
    f.score = score;
    f.x = x;
    f.y = y;
    f.w = w;
    f.h = h;
    return f;
}

// The cases close in on the limit of 0.45 from both sides. A shift of 0.36 leaves 64 of 100
// columns in common, 64 / 136 = 0.47, and one box goes; a shift of 0.4 gives 60 / 140 = 0.43, and
// both stay.
TEST(Suppression, KeepsTheStrongerOfBoxesOverlappingAboveTheLimit) {
    struct Case {
        const char* what;
        float shift;  // second box moved right by this much of the 100-pixel side
        size_t kept;
    } cases[] = {
        {"identical", 0.0f, 1}, {"IoU 0.54", 0.3f, 1}, {"IoU 0.47", 0.36f, 1},
        {"IoU 0.43", 0.4f, 2},  {"apart", 1.5f, 2},
    };
    for (const Case& c : cases) {
        // The weaker box comes first, so the result depends on suppress() ordering by score, not
        // on the order of the input.
        std::vector<Face> faces = {face(0.5f, 100 * c.shift, 0, 100, 100), face(0.9f, 0, 0, 100, 100)};
        fx::cnn::suppress(faces, 0.45f, 512);
        ASSERT_EQ(faces.size(), c.kept) << c.what;
        EXPECT_EQ(faces[0].score, 0.9f) << c.what << ": strongest first";
    }
}

TEST(Suppression, KeepsAtMostTheLimit) {
    std::vector<Face> faces;
    // Boxes of side 10 on a grid of 20 never touch, so overlap removes none and the limit alone
    // decides. Scores rise with i: of 600 faces the 88 weakest go, which leaves 599 down to 88.
    for (int i = 0; i < 600; ++i)
        faces.push_back(face(0.3f + i * 0.001f, float(i % 30) * 20, float(i / 30) * 20, 10, 10));
    fx::cnn::suppress(faces, 0.45f, 512);
    ASSERT_EQ(faces.size(), 512u);
    EXPECT_FLOAT_EQ(faces.front().score, 0.3f + 599 * 0.001f);
    EXPECT_FLOAT_EQ(faces.back().score, 0.3f + 88 * 0.001f) << "the weakest are the ones left out";
}

// A square box about its centre. Each landmark value is cx + k, so the values differ from one
// another and move along with the box.
Candidate candidate(float score, float cx, float cy, float side) {
    Candidate c{};
    c.score = score;
    c.cx = cx;
    c.cy = cy;
    c.w = c.h = side;
    for (int k = 0; k < 12; ++k) c.points[k] = cx + k;
    return c;
}

TEST(Blending, MergesOverlapsIntoTheirScoreWeightedMean) {
    // The first two boxes are 8 apart: they share 32 x 40 = 1280 of 1920 pixels, an IoU of 0.67,
    // above the limit of 0.3. The third lies 200 away and must come through unchanged.
    const std::vector<Candidate> sorted = {candidate(0.9f, 100, 100, 40), candidate(0.3f, 108, 100, 40),
                                           candidate(0.8f, 300, 100, 40)};
    std::vector<Candidate> out;
    std::vector<char> taken;
    fx::cnn::blend(sorted, 0.3f, out, taken);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].score, 0.9f) << "the strongest score, not a mean";
    // (90 + 32.4) / 1.2 = 102: the merged box moves only 2 of the 8 pixels towards the weaker one.
    // The landmarks are weighted in the same way.
    EXPECT_FLOAT_EQ(out[0].cx, (0.9f * 100 + 0.3f * 108) / 1.2f);
    EXPECT_FLOAT_EQ(out[0].points[0], (0.9f * 100 + 0.3f * 108) / 1.2f);
    EXPECT_FLOAT_EQ(out[1].cx, 300);
}

TEST(FaceMapping, LandmarksKeepTheirOrderAndTakeTheVisibleEar) {
    Candidate c = candidate(0.9f, 100, 100, 50);
    // Six x, y pairs: two eyes, nose, mouth, then the two ears at x 70 and 118. The nose is at x
    // 100, so the ears are 30 and 18 away from it.
    const float pts[12] = {90, 95, 110, 95, 100, 105, 100, 115, 70, 100, 118, 100};
    std::memcpy(c.points, pts, sizeof pts);
    Face f = fx::cnn::toFace(c);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(f.landmarks[k], pts[k]) << k;
    EXPECT_EQ(f.landmarks[8], 70) << "the right ear lies further from the nose";
    // Moves the first ear to 5 pixels from the nose, so the other one, still 18 away, becomes the
    // further and has to be chosen.
    c.points[8] = 95;
    f = fx::cnn::toFace(c);
    EXPECT_EQ(f.landmarks[8], 118) << "now the left ear does";
    // The candidate's box is a square of 50, so this proportion comes from toFace() reshaping it.
    EXPECT_NEAR(f.w / f.h, 0.77f, 0.01f);
    EXPECT_NEAR(f.x + f.w / 2, 100, 1e-4) << "centred horizontally on the model's box";
}

}  // namespace
