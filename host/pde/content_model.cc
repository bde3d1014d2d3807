#include "host/pde/content_model.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <stdexcept>

#include "host/pd/pd_document.h"
#include "host/pde/interpreter.h"

namespace host::pde {

Model interpret(QPDFObjectHandle contents, QPDFObjectHandle resources, const Box& pageBox) {
    Interpreter in(resources, pageBox);
    // A page's array of streams is one content stream split in parts; they
    // are read one at a time, and the state runs on from one to the next.
    std::vector<QPDFObjectHandle> parts;
    if (contents.isStream()) {
        parts.push_back(contents);
    } else if (contents.isArray()) {
        for (int i = 0; i < contents.getArrayNItems(); ++i)
            if (QPDFObjectHandle part = contents.getArrayItem(i); part.isStream())
                parts.push_back(part);
    }
    std::string data;
    for (QPDFObjectHandle& part : parts) {
        if (in.full()) break;
        try {
            // A part that cannot be read is passed over: what the readable
            // parts hold is kept.
            if (!in.readStream(part, &data)) continue;
            data += '\n';
            in.run(data);
        } catch (const std::exception& e) {
            if (in.model().error.empty()) in.model().error = e.what();
        }
    }
    return in.take();
}

Model interpretPage(QPDFObjectHandle page) {
    // Used only as the area of a shading that has no /BBox of its own.
    Box box{0, 0, 612, 792};
    try {
        QPDFPageObjectHelper helper(page);
        const QPDFObjectHandle::Rectangle r = helper.getCropBox(false).getArrayAsRectangle();
        // QPDF gives an all-zero rectangle for an array that is not four numbers; that fails this
        // test and leaves the default in place.
        if (r.urx > r.llx && r.ury > r.lly) box = {r.llx, r.lly, r.urx, r.ury};
    } catch (const std::exception&) {
        // A damaged box: the letter-size default.
    }
    return interpret(page.getKey("/Contents"), host::pd::inheritedResources(page), box);
}

}  // namespace host::pde
