#include "table/spot_plates.h"

#include <cstring>
#include <vector>

#include "host_services/host_services.h"
#include "table/spot_table.h"

namespace {

// A plate's name holds every name the table holds, whole.
static_assert(sizeof(AVPlateInk::name) >= kSpotNameSize);

AVPlateInk inkOf(const SpotColor_t& rec, ASInt16 kind, ASInt16 plate) {
    AVPlateInk ink{};
    std::memcpy(ink.name, rec.name, sizeof ink.name);
    ink.name[sizeof ink.name - 1] = 0;
    ink.kind = kind;
    ink.plate = plate;
    for (int i = 0; i < 4; ++i) {
        const double v = double(rec.cmykEquiv[i]) / kSpotFullInk;
        ink.cmyk[i] = static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v);
    }
    return ink;
}

void publish() {
    std::vector<AVPlateInk> inks;
    inks.reserve(static_cast<size_t>(sepList.count + processList.count));
    ASInt16 owner = -1;
    for (const SpotNode_t* n = sepList.head; n && inks.size() < size_t(kSpotListMaxCount);
         n = n->next) {
        const SpotColor_t& rec = n->rec;
        const ASInt16 self = static_cast<ASInt16>(inks.size());
        ASInt16 kind = AVPlateSpot;
        if (spotIsCmykParent(&rec) || spotIsProcessName(rec.name))
            kind = AVPlateProcess;
        else if (rec.code == spotCodeVarnish)
            kind = AVPlateVarnish;
        else if (rec.code == spotCodeBase)
            kind = AVPlateBase;
        if (!rec.merged || owner < 0) owner = self;
        inks.push_back(inkOf(rec, kind, owner));
    }
    for (const SpotNode_t* n = processList.head; n && inks.size() < size_t(kSpotListMaxCount);
         n = n->next)
        inks.push_back(inkOf(n->rec, AVPlateToProcess, -1));
    if (AVDoc doc = AVAppGetActiveDoc())
        AVDocSetPlateInks(doc, inks.data(), static_cast<ASInt32>(inks.size()));
}

}  // namespace

void spotPublishPlates() {
    // Every host call in here may fail (the process parents' mark is an
    // atom too); nothing leaves, as destructors call it.
    try {
        publish();
    } catch (const HostError&) {
        // Behind until the next change.
    }
}
