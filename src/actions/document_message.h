/*
 * Builds a closed set of small value types into one message class that the toolkit can carry
 * without knowing what is inside. A producer fills one alternative struct, the converting
 * constructor of DocumentMessage places it in the payload variant, and the receiver finds out
 * which request it holds from index() or from the held type. The type itself is the request: many
 * alternatives have the same fields, inherited from a few shared payload shapes, and differ in
 * nothing else. The order of the variant list is therefore data too, and message_index turns a
 * type into its position at compile time.
 */
#pragma once

// DocumentMessage: the one request type through which panels, toolbars,
// menus, key bindings, viewport tools and start-up code ask for a change of
// the document, the view or the tools. A producer posts it on the shared
// message queue; the frame's message handling hands it to
// handle_document_message (dispatcher.h).
//
// The alternatives keep a fixed order: logs print a message as its position
// ("Discriminant(38)" for DeleteFaces), and the dispatcher decides by
// position which alternatives only touch the view. Shared payloads are
// reference counted (a copy shares them); strings are copied; copied import
// options draw fresh widget ids.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "appstate/persistent_file.h"
#include "document/enums.h"
#include "document/object.h"
#include "formatio/import/import_queue.h"
#include "toolkit/effects.h"
#include "tools/tool.h"

namespace tv::actions {

// Where the pointer was when a request was made: a viewport (0 or 1; any
// other value means none) and a position in its pixels.
struct PointerPosition {
    // The default names a real place, pixel (0, 0) of viewport 0, so a default-made position does
    // not mean "no pointer". A missing pointer is an empty PointerLocation. An empty location and
    // one with viewport 2 both mean no viewport, yet they compare unequal.
    std::uint64_t viewport = 0;
    float x = 0;
    float y = 0;
    friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};
using PointerLocation = std::optional<PointerPosition>;

// --- Viewport events ----------------------------------------------------------
// A pointer event in viewport pixels, as the tools receive it.
using ViewportPointer = tools::PointerEvent;
// A code has a meaning only together with its device: code 1 from device 0 and code 1 from device
// 1 are different keys, and the comparison keeps them apart because it covers both fields.
struct ViewportKey {
    std::uint32_t code = 0;
    std::uint8_t device = 0;  // 0 mouse button, 1 keyboard scancode
    bool repeat = false;
    friend bool operator==(const ViewportKey&, const ViewportKey&) = default;
};
// Press and release carry the same fields, so the direction lives only in the type. The inherited
// comparison would accept a press and a release of one key as equal; inside ViewportEvent the
// variant compares the alternative's position first, which keeps them different.
struct ViewportKeyPressed : ViewportKey {};
struct ViewportKeyReleased : ViewportKey {};
struct ViewportText {
    std::string text;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    friend bool operator==(const ViewportText&, const ViewportText&) = default;
};
// Read sub_kind before dx, since the same field holds a distance for one kind and a magnification
// for the other. The comparison is on exact floats, so a NaN in a field makes an event unequal
// even to itself.
struct ViewportScroll {
    std::uint32_t sub_kind = 0;  // scroll or pinch
    float dx = 0;                // or the magnification
    float dy = 0;
    float x = 0;
    float y = 0;
    friend bool operator==(const ViewportScroll&, const ViewportScroll&) = default;
};
struct ViewportPlain {
    std::array<std::uint64_t, 2> words = {};
    friend bool operator==(const ViewportPlain&, const ViewportPlain&) = default;
};
using ViewportEvent =
    std::variant<ViewportPointer, ViewportKeyPressed, ViewportKeyReleased, ViewportText, ViewportScroll, ViewportPlain>;

// Passed unchanged to the active tool; only tools read it.
using ToolEvent = tools::ToolEvent;

// --- Payload shapes shared by many alternatives ----------------------------------
struct ObjectPayload {
    // Alternatives inherit these shapes instead of being aliases of them. An alias would be the
    // same type as its shape, so DeleteFaces and PokeFaces could no longer be told apart by type,
    // and emplace by type needs each type to occur once in the variant.
    std::uint64_t object = 0;
    friend bool operator==(const ObjectPayload&, const ObjectPayload&) = default;
};
// Object and texture set ids are both plain 64-bit integers, so the compiler does not notice one
// given for the other. The separate shape at least makes a handler that reads `object` from a
// texture set message fail to compile.
struct TextureSetPayload {
    std::uint64_t texture_set = 0;
    friend bool operator==(const TextureSetPayload&, const TextureSetPayload&) = default;
};
struct AllObjectsPayload {
    bool all_objects = false;
    friend bool operator==(const AllObjectsPayload&, const AllObjectsPayload&) = default;
};
// The byte has no meaning of its own; the alternative that inherits it decides how it is read.
// Producer and handler must agree on the same enum or flag, because the compiler sees only a
// number. Values above 255 do not fit: a cast of 256 arrives as 0.
struct BytePayload {
    std::uint8_t value = 0;
    friend bool operator==(const BytePayload&, const BytePayload&) = default;
};
// Two of these always compare equal. The variant's comparison needs an operator for every
// alternative, including those without fields, and this base supplies it; what tells two such
// messages apart is their position alone.
struct EmptyPayload {
    friend bool operator==(const EmptyPayload&, const EmptyPayload&) = default;
};
struct ObjectBytePayload {
    std::uint64_t object = 0;
    std::uint8_t value = 0;
    friend bool operator==(const ObjectBytePayload&, const ObjectBytePayload&) = default;
};
struct ObjectFloatPayload {
    std::uint64_t object = 0;
    float value = 0;
    friend bool operator==(const ObjectFloatPayload&, const ObjectFloatPayload&) = default;
};
struct StageToolPayload {
    std::uint8_t stage = 0;  // StageSelector or tool stage
    std::uint8_t tool = 0;
    friend bool operator==(const StageToolPayload&, const StageToolPayload&) = default;
};
struct SelectionPayload {
    std::uint64_t object = 0;
    std::uint8_t element_kind = 0;  // 0 vertices, 1 edges, 2 faces, 3 UV islands, 4 UV corners
    friend bool operator==(const SelectionPayload&, const SelectionPayload&) = default;
};
struct ExportPayload {
    // A null pointer and a pointer to an empty list are different values, and only the null one
    // stands for everything. The comparison looks at the address, so two separately built lists
    // with the same ids count as different exports.
    std::shared_ptr<const std::vector<std::uint64_t>> selection;  // none: everything
    std::uint64_t length = 0;
    friend bool operator==(const ExportPayload&, const ExportPayload&) = default;
};
struct ImportPayload {
    std::optional<formatio::ImportOptions> options;
    ImportPayload() = default;
    // Takes the options by value and moves them in, so the toggles keep the ids the caller gave
    // them. Only the copy operations below go through with_fresh_ids.
    explicit ImportPayload(std::optional<formatio::ImportOptions> o) : options(std::move(o)) {}
    // A copy is a new set of dialog toggles: fresh ids, same values.
    ImportPayload(const ImportPayload& other);
    // Assigning a payload to itself is skipped and so keeps its ids; any other copy assignment
    // replaces the options, or clears them when the source has none.
    ImportPayload& operator=(const ImportPayload& other);
    // The moves have to be declared, because the declared copy operations suppress the implicit
    // ones. Without them a move would fall back to a copy and change the widget ids of options
    // that were only being handed on.
    ImportPayload(ImportPayload&&) noexcept = default;
    ImportPayload& operator=(ImportPayload&&) noexcept = default;
    friend bool operator==(const ImportPayload&, const ImportPayload&) = default;
};
struct FilePayload {
    // Holding the pointer keeps the file object alive for as long as the message or a copy of it
    // waits. It is null by default, and equality compares which file object is held, not what is
    // in it.
    std::shared_ptr<const appstate::PersistentFile> file;
    std::uint64_t object = 0;
    friend bool operator==(const FilePayload&, const FilePayload&) = default;
};

// --- The alternatives, in their fixed order ------------------------------------------
// clang-format off
struct ToolPointerInput { std::uint64_t viewport = 0; ViewportPointer event; friend bool operator==(const ToolPointerInput&, const ToolPointerInput&) = default; };  // 0
// The field order differs from ToolPointerInput: here the event comes first and the viewport
// second. It matters to code that fills these structs by position in braces.
struct ToolEventInput { ToolEvent event; std::uint64_t viewport = 0; friend bool operator==(const ToolEventInput&, const ToolEventInput&) = default; };
struct ViewportPointerPressed { std::uint64_t viewport = 0; friend bool operator==(const ViewportPointerPressed&, const ViewportPointerPressed&) = default; };
struct ToolPointerReleased : EmptyPayload {};
struct ViewportCameraEvent { ViewportEvent event; std::uint64_t viewport = 0; friend bool operator==(const ViewportCameraEvent&, const ViewportCameraEvent&) = default; };
struct CameraEvent { ViewportEvent event; friend bool operator==(const CameraEvent&, const CameraEvent&) = default; };  // 5
struct FocusAtPointer { PointerLocation location; friend bool operator==(const FocusAtPointer&, const FocusAtPointer&) = default; };
struct ToggleSoloAtPointer { PointerLocation location; friend bool operator==(const ToggleSoloAtPointer&, const ToggleSoloAtPointer&) = default; };
struct FrameAll : EmptyPayload {};
struct RunStageAction : AllObjectsPayload {};
struct RunUnwrapStageAction : AllObjectsPayload {};  // 10
struct PackIslands : AllObjectsPayload {};
struct BakeObjects : AllObjectsPayload {};
struct FrameScene : EmptyPayload {};
struct FrameActiveObject : EmptyPayload {};
struct Export : ExportPayload {};  // 15
// Adds a field to its base, so it needs its own comparison. Without it the base's operator would
// still be found and would call two messages equal that differ only in the added field. The same
// holds for the other alternatives that extend a shape.
struct Share : ExportPayload { std::uint64_t word = 0; friend bool operator==(const Share&, const Share&) = default; };
struct SetSceneFormat { document::SceneFormat format = document::SceneFormat::WavefrontObj; friend bool operator==(const SetSceneFormat&, const SetSceneFormat&) = default; };
// The implicit copy of this struct runs the copy constructor of ImportPayload, so a copied message
// shares the path but has new toggle ids. A moved one keeps both as they were.
struct ImportSceneFile : ImportPayload { std::shared_ptr<const std::string> path; friend bool operator==(const ImportSceneFile&, const ImportSceneFile&) = default; };
struct SetPendingImportOptions : ImportPayload { std::uint64_t word = 0; friend bool operator==(const SetPendingImportOptions&, const SetPendingImportOptions&) = default; };
struct ConfirmImport : EmptyPayload {};  // 20
struct CancelImport : EmptyPayload {};
struct SelectStageTool : StageToolPayload {};
struct BeginToolOverride : StageToolPayload {};
struct EndToolOverride : EmptyPayload {};
// A tool button's press and release: `input_time` is when the pointer went
// down or up (seconds of the steady clock), 0 to time it when handled.
struct BeginToolPress : StageToolPayload { double input_time = 0; friend bool operator==(const BeginToolPress&, const BeginToolPress&) = default; };  // 25
struct EndToolPressInStage : StageToolPayload { double input_time = 0; friend bool operator==(const EndToolPressInStage&, const EndToolPressInStage&) = default; };
// A held tool's key: `input_time` is when the key went down or up (seconds
// of the steady clock), 0 to time the press when the message is handled.
struct BeginToolPressInActiveStage {
    // No stage travels with this request, unlike BeginToolPress, which is why it does not build on
    // StageToolPayload.
    std::uint8_t tool = 0;
    double input_time = 0;
    friend bool operator==(const BeginToolPressInActiveStage&, const BeginToolPressInActiveStage&) = default;
};
struct EndToolPressInActiveStage {
    std::uint8_t tool = 0;
    double input_time = 0;
    friend bool operator==(const EndToolPressInActiveStage&, const EndToolPressInActiveStage&) = default;
};
struct UnwrapIslands : EmptyPayload {};
struct ClearSelection : SelectionPayload {};  // 30
struct SelectAll : SelectionPayload {};
struct InvertSelection : SelectionPayload {};
struct SelectAllActive : EmptyPayload {};
struct InvertSelectionActive : EmptyPayload {};
struct DeleteSelectedActive : EmptyPayload {};  // 35
struct ShowAllPartialVisibility : ObjectPayload {};
struct InvertPartialVisibility : ObjectPayload {};
struct DeleteFaces : ObjectPayload {};
struct PokeFaces : ObjectPayload {};
struct TriangulateFaces : ObjectPayload {};  // 40
struct SubdivideFaces : ObjectPayload {};
struct RelaxVertices : ObjectPayload {};
struct SnapVertices : ObjectPayload {};
struct DeleteVertices : ObjectPayload {};
struct RelaxUvVertices : ObjectPayload {};  // 45
struct SnapUvVertices : ObjectPayload {};
struct CollapseUvVertices : ObjectPayload {};
// The selected boundary edges must form exactly two runs of equal length: two runs of 3 edges give
// 3 quads. With no such edge the handler succeeds without adding a face; one run, three runs, or
// runs of 3 and 4 edges are logged as invalid arguments and the edit is given up.
struct BridgeEdges : ObjectPayload {};
// The handler lists the selected edges before it changes the mesh, so each one gets at most one
// quad per message. The selection then moves to the edge that closes the quad, and sending the
// message again continues from there. Edges that do not qualify are passed over and do not fail
// the edit.
struct BridgeEdgeNext : ObjectPayload {};
// Cutting applies to selected edges with a face on both sides. A second pass then visits every
// vertex of the mesh, not just those of the selection, and splits boundary fans that share one.
// The number reported to the user is that of the vertex pairs made, and 0 is reported as well.
struct DetachEdges : ObjectPayload {};  // 50
struct DissolveEdges : ObjectPayload {};
// Removes the faces on both sides of each selected edge, so a boundary edge takes one face with
// it. An edge already marked by an earlier removal is skipped. One face that cannot be removed
// abandons the whole edit, whereas DissolveEdges leaves a failing edge and goes on.
struct DeleteEdges : ObjectPayload {};
struct DeleteBuildPoints : ObjectPayload {};
struct ClearInferenceGuides : ObjectPayload {};
// The shared pointer keeps the token alive while the message waits. Equality compares the token by
// address, along with the object id and the generation number.
struct ApplyAllPredictedSeams { std::shared_ptr<const document::ObjectToken> token; std::uint64_t object = 0; std::uint64_t generation = 0; friend bool operator==(const ApplyAllPredictedSeams&, const ApplyAllPredictedSeams&) = default; };  // 55
struct ResetSymmetryOrigin : ObjectBytePayload {};
struct MeshClone : BytePayload {};
struct PolyFill : BytePayload {};
struct ClearRegions : ObjectPayload {};
struct StartMeshClone : EmptyPayload {};  // 60
struct UnwrapObjectIslands : ObjectPayload {};
struct PackTextureSetIslands : ObjectPayload {};
struct ClearUvMapping : ObjectPayload {};
struct ClearUvSeams : ObjectPayload {};
struct UnwrapSelectedIslands : EmptyPayload {};  // 65
struct PackSelectedIslands : EmptyPayload {};
struct PackIslandTarget { std::uint64_t object = 0; std::uint64_t texture_set = 0; std::uint32_t value = 0; std::uint8_t target_kind = 0; friend bool operator==(const PackIslandTarget&, const PackIslandTarget&) = default; };
struct StartUvDistribute : EmptyPayload {};
struct ApplyUvDistribute : EmptyPayload {};
struct CancelUvDistribute : EmptyPayload {};  // 70
struct SetDistributeLayout : BytePayload {};
struct SetDistributeKeepScale : BytePayload {};
struct SetDistributeKeepRotation : BytePayload {};
struct AlignUvIslands : BytePayload {};
struct MakeGrid : EmptyPayload {};  // 75
struct OverlapUvIslands : EmptyPayload {};
struct ResetPackingArea : TextureSetPayload {};
struct MovePackingAreaToNextUdim : TextureSetPayload {};
struct HalfPackingArea { std::uint64_t texture_set = 0; std::uint8_t direction = 0; friend bool operator==(const HalfPackingArea&, const HalfPackingArea&) = default; };
struct BakeObject : ObjectPayload {};  // 80
struct BakeTextureSet : TextureSetPayload {};
struct BakeAllTextureSets : EmptyPayload {};
struct UpdateSymmetry { std::uint64_t object = 0; std::uint8_t axis = 0; std::uint8_t enabled = 0; friend bool operator==(const UpdateSymmetry&, const UpdateSymmetry&) = default; };
struct UpdateUvSymmetry { std::uint64_t object = 0; std::uint8_t axis = 0; std::uint8_t policy = 0; friend bool operator==(const UpdateUvSymmetry&, const UpdateUvSymmetry&) = default; };
struct ApplySymmetry : ObjectPayload {};  // 85
struct SnapSymmetry : ObjectBytePayload {};
struct FlipSymmetry : ObjectBytePayload {};
struct ApplySubdivision : ObjectPayload {};
struct SelectObject : ObjectPayload {};
struct RemoveObject : ObjectPayload {};  // 90
// Both ids have the same type, so swapping them compiles and reverses the request. In braces the
// merged object comes first: {7, 3} has 7 as merged and 3 as kept.
struct MergeObjects { std::uint64_t merged = 0; std::uint64_t kept = 0; friend bool operator==(const MergeObjects&, const MergeObjects&) = default; };
struct SplitObjectByComponents : ObjectPayload {};
struct SplitObjectByVisibility : ObjectPayload {};
struct ToggleObjectSolo : ObjectPayload {};
struct ToggleObjectMute : ObjectPayload {};  // 95
struct ShowAllObjects : EmptyPayload {};
struct SetObjectName { std::string name; std::uint64_t object = 0; friend bool operator==(const SetObjectName&, const SetObjectName&) = default; };
struct SetTargetFromEditMesh : ObjectPayload {};
struct ImportTargetMesh : FilePayload {};
struct ImportEditMesh : FilePayload {};  // 100
// A producer that sets only the name asks for 1024 by 1024. ChangeTextureResolution has no such
// default: its width and height start at 0, so both have to be filled in.
struct CreateTextureSet { std::string name; std::array<std::int32_t, 2> resolution = {1024, 1024}; friend bool operator==(const CreateTextureSet&, const CreateTextureSet&) = default; };
struct DuplicateTextureSet : TextureSetPayload {};
struct RemoveTextureSet : TextureSetPayload {};
struct RenameTextureSet { std::string name; std::uint64_t texture_set = 0; friend bool operator==(const RenameTextureSet&, const RenameTextureSet&) = default; };
struct ClearBakedTiles : TextureSetPayload {};  // 105
struct AssignTextureSetToObject { std::uint64_t texture_set = 0; std::uint64_t object = 0; friend bool operator==(const AssignTextureSetToObject&, const AssignTextureSetToObject&) = default; };
struct SetTextureSetMultiObjectMode { std::uint64_t texture_set = 0; std::uint8_t mode = 0; friend bool operator==(const SetTextureSetMultiObjectMode&, const SetTextureSetMultiObjectMode&) = default; };
struct ChangeTexturePadding { std::uint64_t texture_set = 0; std::int32_t padding = 0; friend bool operator==(const ChangeTexturePadding&, const ChangeTexturePadding&) = default; };
struct ChangePackingSettings { std::uint64_t texture_set = 0; std::array<std::uint8_t, 5> settings = {}; friend bool operator==(const ChangePackingSettings&, const ChangePackingSettings&) = default; };
struct ChangeTextureResolution { std::uint64_t texture_set = 0; std::int32_t width = 0; std::int32_t height = 0; friend bool operator==(const ChangeTextureResolution&, const ChangeTextureResolution&) = default; };  // 110
struct ClearObjectTextureSet : ObjectPayload {};
struct BeginOcclusionTweak : ObjectPayload {};
struct SetDepthThreshold : ObjectFloatPayload {};
struct EndOcclusionTweak : ObjectPayload {};
// Takes up position 115 in the order. Dropping it would move EstimateDepthThreshold from 116 to
// 115 and shift everything after it, which changes what logged numbers and decisions by position
// refer to.
struct NoOp115 { std::uint64_t word = 0; friend bool operator==(const NoOp115&, const NoOp115&) = default; };  // 115
struct EstimateDepthThreshold : ObjectPayload {};
struct BeginCageOffsetDrag : ObjectPayload {};
struct UpdateCageOffsetDrag : ObjectFloatPayload {};
struct SetCageOffset : ObjectPayload {};
struct SetAllCageOffsets : ObjectFloatPayload {};  // 120
struct SmoothCageOffsets : ObjectPayload {};
struct SetAllSharpEdges : ObjectBytePayload {};
struct SetSharpByThreshold : ObjectPayload {};
struct ShowStage : BytePayload {};
struct PressStageButton : BytePayload {};  // 125
struct SetStageLayout : BytePayload {};
struct SetStageContent : BytePayload {};
struct ToggleStageSwap : EmptyPayload {};
struct ToggleDisplayChoice : BytePayload {};
struct SetTextureSetPanelMode : BytePayload {};  // 130
struct SetExportPanelMode : BytePayload {};
struct ToggleStatistic { std::uint16_t mask = 0; friend bool operator==(const ToggleStatistic&, const ToggleStatistic&) = default; };
struct Unimplemented : EmptyPayload {};
struct WriteDebugSave : EmptyPayload {};
struct LoadDebugSave : EmptyPayload {};  // 135
// Holds position 136 in the same way, so the two alternatives after it stay at 137 and 138.
struct NoOp136 : EmptyPayload {};
struct OpenInferenceTutorial : EmptyPayload {};
struct WriteUvIslandsDebugSvg : EmptyPayload {};
// clang-format on

using DocumentMessagePayload = std::variant<
    ToolPointerInput, ToolEventInput, ViewportPointerPressed, ToolPointerReleased, ViewportCameraEvent, CameraEvent,
    FocusAtPointer, ToggleSoloAtPointer, FrameAll, RunStageAction, RunUnwrapStageAction, PackIslands, BakeObjects,
    FrameScene, FrameActiveObject, Export, Share, SetSceneFormat, ImportSceneFile, SetPendingImportOptions,
    ConfirmImport, CancelImport, SelectStageTool, BeginToolOverride, EndToolOverride, BeginToolPress,
    EndToolPressInStage, BeginToolPressInActiveStage, EndToolPressInActiveStage, UnwrapIslands, ClearSelection,
    SelectAll, InvertSelection, SelectAllActive, InvertSelectionActive, DeleteSelectedActive, ShowAllPartialVisibility,
    InvertPartialVisibility, DeleteFaces, PokeFaces, TriangulateFaces, SubdivideFaces, RelaxVertices, SnapVertices,
    DeleteVertices, RelaxUvVertices, SnapUvVertices, CollapseUvVertices, BridgeEdges, BridgeEdgeNext, DetachEdges,
    DissolveEdges, DeleteEdges, DeleteBuildPoints, ClearInferenceGuides, ApplyAllPredictedSeams, ResetSymmetryOrigin,
    MeshClone, PolyFill, ClearRegions, StartMeshClone, UnwrapObjectIslands, PackTextureSetIslands, ClearUvMapping,
    ClearUvSeams, UnwrapSelectedIslands, PackSelectedIslands, PackIslandTarget, StartUvDistribute, ApplyUvDistribute,
    CancelUvDistribute, SetDistributeLayout, SetDistributeKeepScale, SetDistributeKeepRotation, AlignUvIslands,
    MakeGrid, OverlapUvIslands, ResetPackingArea, MovePackingAreaToNextUdim, HalfPackingArea, BakeObject,
    BakeTextureSet, BakeAllTextureSets, UpdateSymmetry, UpdateUvSymmetry, ApplySymmetry, SnapSymmetry, FlipSymmetry,
    ApplySubdivision, SelectObject, RemoveObject, MergeObjects, SplitObjectByComponents, SplitObjectByVisibility,
    ToggleObjectSolo, ToggleObjectMute, ShowAllObjects, SetObjectName, SetTargetFromEditMesh, ImportTargetMesh,
    ImportEditMesh, CreateTextureSet, DuplicateTextureSet, RemoveTextureSet, RenameTextureSet, ClearBakedTiles,
    AssignTextureSetToObject, SetTextureSetMultiObjectMode, ChangeTexturePadding, ChangePackingSettings,
    ChangeTextureResolution, ClearObjectTextureSet, BeginOcclusionTweak, SetDepthThreshold, EndOcclusionTweak, NoOp115,
    EstimateDepthThreshold, BeginCageOffsetDrag, UpdateCageOffsetDrag, SetCageOffset, SetAllCageOffsets,
    SmoothCageOffsets, SetAllSharpEdges, SetSharpByThreshold, ShowStage, PressStageButton, SetStageLayout,
    SetStageContent, ToggleStageSwap, ToggleDisplayChoice, SetTextureSetPanelMode, SetExportPanelMode, ToggleStatistic,
    Unimplemented, WriteDebugSave, LoadDebugSave, NoOp136, OpenInferenceTutorial, WriteUvIslandsDebugSvg>;

// Positions run from 0 to 138. They come from the variant list above, not from the order of the
// struct definitions or the numbers in their comments, so a new alternative belongs at the end of
// that list, with this count raised by one.
inline constexpr std::size_t kDocumentMessageCount = 139;
// Catches an alternative added or dropped without a change to the count. It does not notice two
// entries that trade places, since the size stays the same.
static_assert(std::variant_size_v<DocumentMessagePayload> == kDocumentMessageCount);

// Position of an alternative type in the fixed order.
template <class T, std::size_t I = 0>
constexpr std::size_t message_index() {
    // Only the exact type matches, not a base: DeleteFaces gives 38 after the positions 0 to 37
    // have failed to match, while ObjectPayload matches nowhere. The `if constexpr` ends the
    // recursion, because with a plain `if` the next step would be instantiated even after a match.
    if constexpr (std::is_same_v<std::variant_alternative_t<I, DocumentMessagePayload>, T>) {
        return I;
    } else {
        // A type that is not in the list runs on to position 139, where variant_alternative_t has
        // no answer, so the mistake stops the build instead of yielding a wrong position.
        return message_index<T, I + 1>();
    }
}

// Answers false for a second argument that is not a variant; the specialization below takes the
// list of alternatives apart and compares each one.
template <class T, class Variant>
inline constexpr bool is_alternative_of = false;
template <class T, class... Alternatives>
inline constexpr bool is_alternative_of<T, std::variant<Alternatives...>> = (std::is_same_v<T, Alternatives> || ...);

// Copying, moving and destroying the payload expand over every alternative,
// which costs a compiler gigabytes of memory per translation unit; they are
// defined once, in document_message.cpp. Construction picks its alternative
// by type, never by overload resolution over all of them, and places it with
// emplace: the variant's in-place constructor instantiates one constructor
// of its nested unions per position up to the alternative's (a unit that
// builds every alternative compiled in 14.6 s at -O0 that way, 6.7 s with
// emplace).
class DocumentMessage final : public toolkit::Message {
public:
    DocumentMessage();
    // The constraint keeps this implicit conversion to the listed alternatives, so a bare payload
    // shape or an unrelated type is turned down at the call and not deep inside emplace. The
    // argument is taken by value: passing a named ImportSceneFile copies it and draws fresh toggle
    // ids, while std::move keeps them.
    template <class T>
    // NOLINTNEXTLINE(google-explicit-constructor): implicit on purpose
    requires is_alternative_of<T, DocumentMessagePayload> DocumentMessage(T alternative) {
        // The payload already holds a default ToolPointerInput at this point; emplace destroys it
        // and builds the requested alternative in its place.
        payload.template emplace<T>(std::move(alternative));
    }
    DocumentMessage(const DocumentMessage& other);
    // The source of a move keeps its index() but may have given up its strings and shared
    // pointers, so it should only be destroyed or assigned to. Being noexcept, the move is also
    // what a growing std::vector uses; otherwise it would copy, with new toggle ids.
    DocumentMessage(DocumentMessage&& other) noexcept;
    DocumentMessage& operator=(const DocumentMessage& other);
    DocumentMessage& operator=(DocumentMessage&& other) noexcept;
    ~DocumentMessage() override;

    // Lets code that knows only toolkit::Message duplicate the full message. It goes through the
    // copy constructor, so the clone shares the reference-counted payloads.
    std::unique_ptr<toolkit::Message> clone() const override;
    // Counts from zero. A payload left without a value by a throwing assignment gives
    // std::variant_npos, so compare the result with kDocumentMessageCount before using it as a
    // subscript.
    std::size_t index() const { return payload.index(); }

    // Public so that the held alternative can be read in place. Copy or move the whole message,
    // not this member: copying the variant directly makes the including unit expand the code for
    // every alternative, the cost that the definitions in document_message.cpp avoid.
    DocumentMessagePayload payload;
};

// "Discriminant(38)": how logs name a message.
std::string discriminant_text(const DocumentMessage& message);

}  // namespace tv::actions
