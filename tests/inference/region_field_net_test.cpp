// The region-field network against golden outputs of its PyTorch mirror
// (tools/ml/common/ref_nets.py): scrambled weights that exercise every layer
// (recomputed here from the same integer hash, so the golden file holds only
// inputs and outputs) and the shipped hand-set weights; and the loader's
// error values. Also single convolutions against the definition.

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inference/internal/region_layers.h"
#include "inference/region_field_net.h"
#include "models/model_files.h"
#include "models/safetensors.h"
#include "weight_image.h"

namespace tv::inference {
namespace {

// Reads the table afresh from the source tree at each call, so the tests need the checkout that
// TV_SOURCE_DIR names. A missing file or key surfaces as a JSON exception that fails the running
// test, not as an empty table.
nlohmann::json region_net_shape_table() {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/tools/ml/common/shapes.json");
    return nlohmann::json::parse(file).at("region_field");
}

// Mirrors scrambled_unit and scrambled_value of ref_nets.py exactly: integer
// hashing, then correctly rounded double operations, then one rounding to f32.
double region_net_scrambled_unit(std::uint64_t index, std::uint64_t tensor_index) {
    constexpr std::uint64_t kMask = 0xffffffffu;
    // The products are formed in 64 bits and cut to 32, so any overflow wraps the same way as
    // modular arithmetic on unbounded integers. The + 1 keeps index 0 of tensor 0 from starting at
    // zero: it starts at 40503.
    std::uint64_t x = (index * 2654435761u + (tensor_index + 1) * 40503u) & kMask;
    x ^= x >> 15;
    x = (x * 2246822519u) & kMask;
    x ^= x >> 13;
    // The remainder becomes signed before 1000 is taken off; unsigned, every remainder below 1000
    // would wrap to a huge number. Remainders 0, 1000 and 2000 give -1.0, 0.0 and 1.0, so results
    // lie in [-1, 1] in steps of 0.001.
    return static_cast<double>(static_cast<std::int64_t>(x % 2001) - 1000) / 1000.0;
}

float region_net_scrambled_value(const std::string& name, const std::vector<std::uint64_t>& shape,
                                 std::uint64_t index, std::uint64_t tensor_index) {
    const double u = region_net_scrambled_unit(index, tensor_index);
    // Norm tensors are picked out by name before the rank is looked at, so a one-dimensional norm
    // weight is not scaled like a bias. Norm weights land in [0.75, 1.25], near the identity
    // scale, and other norm tensors in [-0.1, 0.1].
    if (name.find(".norm") != std::string::npos)
        return static_cast<float>(name.ends_with(".weight") ? 1.0 + 0.25 * u : 0.1 * u);
    if (shape.size() == 1) return static_cast<float>(0.1 * u);
    // Fan-in is the product of every dimension after the first. A {16, 2, 3, 3} kernel has 2 * 3 *
    // 3 = 18, so its weights lie within sqrt(6 / 18), about 0.577, of zero, which keeps
    // activations from growing with the number of inputs.
    std::uint64_t fan_in = 1;
    for (std::size_t d = 1; d < shape.size(); ++d) fan_in *= shape[d];
    return static_cast<float>(u * std::sqrt(6.0 / static_cast<double>(fan_in)));
}

fixtures::EditableImage region_net_scrambled_image() {
    fixtures::EditableImage image{.model = "region_field"};
    // The position of a tensor in the table feeds the hash. Reordering or inserting entries in
    // shapes.json therefore changes the weights of the tensors after that point, and the golden
    // outputs have to be made again.
    std::uint64_t tensor_index = 0;
    const nlohmann::json table = region_net_shape_table();
    for (const nlohmann::json& tensor : table.at("tensors")) {
        const auto name = tensor.at("name").get<std::string>();
        const auto shape = tensor.at("shape").get<std::vector<std::uint64_t>>();
        std::uint64_t count = 1;
        for (const std::uint64_t d : shape) count *= d;
        std::vector<float> values(count);
        for (std::uint64_t j = 0; j < count; ++j) values[j] = region_net_scrambled_value(name, shape, j, tensor_index);
        image.set(name, shape, std::move(values));
        ++tensor_index;
    }
    return image;
}

// Uses EXPECT and an explicit return because gtest's ASSERT macros work only in functions that
// return void. A tensor that is absent or not four-dimensional comes back as a default
// FieldTensor, so nothing is read through a null info.
FieldTensor region_net_golden_tensor(const models::SafetensorsImage& image, const std::string& name) {
    const models::TensorInfo* info = image.find(name);
    EXPECT_NE(info, nullptr) << name;
    FieldTensor tensor;
    if (info == nullptr || info->shape.size() != 4) return tensor;
    for (std::size_t d = 0; d < 4; ++d) tensor.shape[d] = info->shape[d];
    tensor.values = models::read_f32(*info);
    return tensor;
}

// The ASSERTs leave this helper and not the calling test, so a mismatch in one golden case still
// lets the next case run. Checking the sizes first keeps the loop from indexing past the end of
// actual.
void expect_fields_match(const FieldTensor& actual, const FieldTensor& expected, const std::string& what) {
    ASSERT_EQ(actual.shape, expected.shape) << what;
    ASSERT_EQ(actual.values.size(), expected.values.size()) << what;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        const double e = expected.values[i];
        // The tolerance is absolute for expected values up to 1 in size and relative above: 0.3
        // may be off by 1e-4, 50 by 5e-3. A NaN in the output fails the comparison and so counts
        // as a mismatch.
        if (std::abs(actual.values[i] - e) <= 1e-4 * std::max(1.0, std::abs(e))) continue;
        // Details are printed for the first bad value alone, since a wrong layer can spoil the
        // whole field; the total is reported after the loop.
        if (mismatches++ == 0) ADD_FAILURE() << what << ": value " << i << " is " << actual.values[i] << ", not " << e;
    }
    EXPECT_EQ(mismatches, 0u) << what;
}

// One golden file with the weights it was made from: shipped selects the embedded weights,
// otherwise the scrambled ones are rebuilt. The file must hold tensors case0.input and
// case0.output, and so on up to cases - 1.
struct RegionNetGolden {
    const char* file;
    bool shipped;
    int cases;
};

class RegionFieldGoldenTest : public testing::TestWithParam<RegionNetGolden> {};

TEST_P(RegionFieldGoldenTest, FieldsMatchTheMirror) {
    const RegionNetGolden& golden = GetParam();
    const std::vector<std::byte> bytes = fixtures::read_golden_file(golden.file);
    const auto image = models::SafetensorsImage::parse(bytes);
    ASSERT_TRUE(image) << image.error().message;
    const std::vector<std::byte> scrambled = golden.shipped ? std::vector<std::byte>() : region_net_scrambled_image().bytes();
    const auto net = golden.shipped ? embedded_region_field_net() : load_region_field_net(scrambled);
    ASSERT_TRUE(net) << net.error();
    for (int c = 0; c < golden.cases; ++c) {
        const std::string prefix = "case" + std::to_string(c) + ".";
        const auto output = net->forward(region_net_golden_tensor(*image, prefix + "input"));
        ASSERT_TRUE(output) << output.error();
        expect_fields_match(*output, region_net_golden_tensor(*image, prefix + "output"), prefix + golden.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Weights, RegionFieldGoldenTest,
                         testing::Values(RegionNetGolden{"region_field_scrambled.safetensors", false, 2},
                                         RegionNetGolden{"region_field_shipped.safetensors", true, 1}));

// Convolutions of sizes that leave partial blocks of channels and columns
// (and bands of a few rows) give, bit for bit, the definition's sums taken
// over the inputs in order: channel, kernel row, kernel column, padding
// counted as zeros.
TEST(RegionFieldNetTest, ConvolutionsEqualTheirDefinitionAtEverySize) {
    struct Case {
        std::size_t in, out, kernel, height, width;
        bool relu;
    };
    // The sizes reach different edges. Kernel 1 needs no padding; in a map one row high the upper
    // and lower kernel rows read nothing but padding; in a map three columns wide just the middle
    // column has all its neighbours.
    const Case cases[] = {{2, 16, 3, 32, 32, true}, {3, 5, 3, 7, 21, true}, {6, 2, 1, 9, 13, false},
                          {4, 7, 3, 1, 600, false}, {5, 4, 3, 40, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << ", kernel " << c.kernel << ", " << c.height
                                        << " x " << c.width);
        ConvLayer layer{.in = c.in, .out = c.out, .kernel = c.kernel};
        // A weight row is one output channel's kernel laid flat, so input channel ci, row ky,
        // column kx sits at (ci * kernel + ky) * kernel + kx. With 2 inputs and kernel 3 the depth
        // is 18, and channel 1, row 0, column 2 is entry 11.
        const std::size_t depth = c.in * c.kernel * c.kernel;
        layer.weight.resize(static_cast<Eigen::Index>(c.out), static_cast<Eigen::Index>(depth));
        layer.bias.resize(static_cast<Eigen::Index>(c.out));
        for (std::size_t o = 0; o < c.out; ++o) {
            // The second arguments 7, 3 and 11 act as tensor numbers, giving bias, weights and
            // input different hash sequences.
            layer.bias[static_cast<Eigen::Index>(o)] = static_cast<float>(region_net_scrambled_unit(o, 7));
            for (std::size_t k = 0; k < depth; ++k)
                layer.weight(static_cast<Eigen::Index>(o), static_cast<Eigen::Index>(k)) =
                    static_cast<float>(region_net_scrambled_unit(o * depth + k, 3));
        }
        internal::FeatureMap input(c.in, c.height, c.width);
        for (std::size_t i = 0; i < input.values.size(); ++i)
            input.values[i] = static_cast<float>(region_net_scrambled_unit(i, 11));

        const internal::FeatureMap output = internal::convolve(input, layer, c.relu);
        ASSERT_EQ(output.channels, c.out);
        // Half the kernel, rounded down: 1 for kernel 3 and 0 for kernel 1, which gives the output
        // the height and width of the input.
        const auto pad = static_cast<std::ptrdiff_t>(c.kernel / 2);
        std::size_t mismatches = 0;
        for (std::size_t o = 0; o < c.out; ++o)
            for (std::size_t y = 0; y < c.height; ++y)
                for (std::size_t x = 0; x < c.width; ++x) {
                    // The sum stays in float and takes the bias after the last product.
                    // Accumulating in double, or starting from the bias, would round differently
                    // and break the exact comparison below.
                    float sum = 0.0f;
                    std::size_t k = 0;
                    for (std::size_t ci = 0; ci < c.in; ++ci)
                        for (std::size_t ky = 0; ky < c.kernel; ++ky)
                            for (std::size_t kx = 0; kx < c.kernel; ++kx, ++k) {
                                // Source coordinates are signed because they go below zero at the
                                // border: y = 0, ky = 0 with kernel 3 gives -1, which unsigned
                                // arithmetic would turn into a huge row.
                                const std::ptrdiff_t sy = static_cast<std::ptrdiff_t>(y + ky) - pad;
                                const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(x + kx) - pad;
                                const bool inside = sy >= 0 && sx >= 0 && sy < static_cast<std::ptrdiff_t>(c.height) &&
                                                    sx < static_cast<std::ptrdiff_t>(c.width);
                                const float value =
                                    inside ? input.channel(ci)[static_cast<std::size_t>(sy) * c.width +
                                                               static_cast<std::size_t>(sx)]
                                           : 0.0f;
                                sum += layer.weight(static_cast<Eigen::Index>(o), static_cast<Eigen::Index>(k)) *
                                       value;
                            }
                    float expected = sum + layer.bias[static_cast<Eigen::Index>(o)];
                    if (c.relu && expected < 0.0f) expected = 0.0f;
                    const float actual = output.channel(o)[y * c.width + x];
                    // The counter rises only when the values differ, and the first five
                    // differences of a case are printed. The full count is checked once the case
                    // is done.
                    if (actual != expected && ++mismatches <= 5)
                        ADD_FAILURE() << "channel " << o << " at (" << y << ", " << x << "): " << actual << " against "
                                      << expected;
                }
        EXPECT_EQ(mismatches, 0u);
    }
}

// Checks the shape and the number of values, not the values themselves. An input of -1 in both
// channels is what an image with no covered pixels gives.
TEST(RegionFieldNetTest, ShippedNetworkKeepsTheSizeOfItsInput) {
    const auto& net = embedded_region_field_net();
    ASSERT_TRUE(net) << net.error();
    FieldTensor input{.shape = {1, 2, 256, 256}, .values = std::vector<float>(2 * 256 * 256, -1.0f)};
    const auto output = net->forward(input);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->shape, (std::array<std::size_t, 4>{1, 2, 256, 256}));
    EXPECT_EQ(output->values.size(), 2u * 256 * 256);
}

TEST(RegionFieldNetTest, InputsThatDoNotFitAreErrors) {
    const auto& net = embedded_region_field_net();
    ASSERT_TRUE(net) << net.error();
    const std::array<std::size_t, 4> shapes[] = {
        {1, 3, 64, 64},   // three channels
        {1, 2, 64, 72},   // not a multiple of 16
        {1, 2, 32, 32},   // bottleneck 2 x 2: the global context cannot pool to 4 x 4
        {1, 2, 0, 64},    // empty
    };
    for (const auto& shape : shapes) {
        // The values are sized to fit each shape, so a refusal can come only from the shape
        // itself. The case after the loop is the reverse: a valid shape that needs 8192 values but
        // gets 100.
        FieldTensor input{.shape = shape, .values = std::vector<float>(shape[0] * shape[1] * shape[2] * shape[3])};
        EXPECT_FALSE(net->forward(input)) << shape[1] << " x " << shape[2] << " x " << shape[3];
    }
    FieldTensor short_values{.shape = {1, 2, 64, 64}, .values = std::vector<float>(100)};
    EXPECT_FALSE(net->forward(short_values));
}

// A pass is asked whether to stop before each of its twelve blocks (five
// encoder, two attention, four decoder, the head): a stop at any of them
// ends the pass there, as an error, without asking again; a stop that
// never comes leaves the output as it is without one.
TEST(RegionFieldNetTest, AStopBetweenLayersEndsThePassAtOnce) {
    const std::vector<std::byte> scrambled = region_net_scrambled_image().bytes();
    const auto net = load_region_field_net(scrambled);
    ASSERT_TRUE(net) << net.error();
    FieldTensor input{.shape = {1, 2, 64, 64}, .values = std::vector<float>(2 * 64 * 64)};
    // Cycles through seven levels from -1 to about 0.71, so the input is not constant and
    // comparing outputs means something.
    for (std::size_t i = 0; i < input.values.size(); ++i) input.values[i] = static_cast<float>(i % 7) / 3.5f - 1.0f;
    const auto plain = net->forward(input);
    ASSERT_TRUE(plain) << plain.error();

    int asked = 0;
    const auto never = net->forward(input, [&asked] { return ++asked, false; });
    ASSERT_TRUE(never) << never.error();
    EXPECT_EQ(asked, 12);
    EXPECT_EQ(never->values, plain->values);
    // Covers the first block, the middle of the encoder, both attention blocks and the head. A
    // stop at 12 comes when just the head is left, and must still give the error and not a partial
    // output.
    for (const int stop_at : {1, 3, 6, 7, 12}) {
        SCOPED_TRACE(stop_at);
        asked = 0;
        const auto stopped = net->forward(input, [&asked, stop_at] { return ++asked == stop_at; });
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), kRegionFieldStopped);
        EXPECT_EQ(asked, stop_at);
    }
}

// The loader asks for exactly the tensors and shapes of the shape table:
// zeros of those shapes load, and one tensor with another shape, any one of
// them, is refused with its name.
TEST(RegionFieldNetTest, LoaderReadsEveryTensorOfTheShapeTable) {
    fixtures::EditableImage table_image{.model = "region_field"};
    const nlohmann::json table = region_net_shape_table();
    for (const nlohmann::json& tensor : table.at("tensors"))
        table_image.resize(tensor.at("name").get<std::string>(), tensor.at("shape").get<std::vector<std::uint64_t>>());
    ASSERT_TRUE(load_region_field_net(table_image.bytes()));
    for (const nlohmann::json& tensor : table.at("tensors")) {
        const auto role = tensor.at("name").get<std::string>();
        auto shape = tensor.at("shape").get<std::vector<std::uint64_t>>();
        // A larger first dimension also changes the number of values. Each round starts from a
        // fresh copy of the full image, so exactly one tensor is wrong and the error has to be
        // about that one.
        shape.front() += 1;
        fixtures::EditableImage changed = table_image;
        changed.resize(role, shape);
        const auto loaded = load_region_field_net(changed.bytes());
        ASSERT_FALSE(loaded) << role;
        // The message may give the tensor by its role or by the name that opaque_tensor_name
        // derives from it; either is enough to find the culprit.
        const bool named = loaded.error().find(role) != std::string::npos ||
                           loaded.error().find(opaque_tensor_name("region_field", role)) != std::string::npos;
        EXPECT_TRUE(named) << role << ": " << loaded.error();
    }
}

// Each image starts from the shipped weights and gets a single change, so nothing else can explain
// the refusal: a 5 x 5 kernel, a bias taken out, a head with three outputs, and a file cut after
// 5000 bytes.
TEST(RegionFieldNetTest, DamagedWeightsAreErrorValues) {
    const auto shipped = models::embedded_model("region_field.safetensors");
    ASSERT_TRUE(shipped);
    fixtures::EditableImage wrong_kernel = fixtures::EditableImage::of(*shipped, "region_field");
    wrong_kernel.resize("encoder.0.conv1.weight", {16, 2, 5, 5});
    fixtures::EditableImage missing_bias = fixtures::EditableImage::of(*shipped, "region_field");
    missing_bias.remove("attention.1.ff2.bias");
    fixtures::EditableImage wide_head = fixtures::EditableImage::of(*shipped, "region_field");
    wide_head.resize("head.weight", {3, 16, 1, 1});

    const auto kernel_error = load_region_field_net(wrong_kernel.bytes());
    ASSERT_FALSE(kernel_error);
    EXPECT_NE(kernel_error.error().find("encoder.0.conv1.weight"), std::string::npos) << kernel_error.error();
    EXPECT_FALSE(load_region_field_net(missing_bias.bytes()));
    EXPECT_FALSE(load_region_field_net(wide_head.bytes()));
    const std::vector<std::byte> truncated(shipped->begin(), shipped->begin() + 5000);
    EXPECT_FALSE(load_region_field_net(truncated));
}

}  // namespace
}  // namespace tv::inference
