// The page content model: "PagePDEContent" (acquiring a page's content)
// and "PDFEditRead" (reading its elements). "PDFEditWrite" is fetched but
// serves nothing a plug-in here uses.
//
// A page's content is a list of elements in painting order. Containers
// (marked content) hold a list of their own; form XObjects are elements
// that are not entered.
#pragma once

#include "pi_types.h"

#define PAGE_PDE_CONTENT_HFT_NAME "PagePDEContent"
#define PDF_EDIT_READ_HFT_NAME "PDFEditRead"
#define PDF_EDIT_WRITE_HFT_NAME "PDFEditWrite"

// Element kinds, as PDEObjectGetType answers them.
enum : ASInt32 {
    kPDEText = 1,
    kPDEPath = 2,
    kPDEImage = 3,
    kPDEForm = 4,
    kPDEPS = 5,
    kPDEXObject = 6,
    kPDEClip = 7,
    kPDEFont = 8,
    kPDEColorSpace = 9,
    kPDEExtGState = 10,
    kPDEPlace = 11,
    kPDEContainer = 12,
    kPDEShading = 13,
    kPDEPattern = 14,
    kPDEBeginContainer = 17,
    kPDEEndContainer = 18,
};

// Paint-operator bits of a path.
enum : ASUns32 {
    kPDEInvisible = 0,
    kPDEStroke = 1,
    kPDEFill = 2,
    kPDEEoFill = 4,
};

// A colour as the content model gives it: the colour space (null: no
// colour), up to seven 16.16 components in the order of the space, and two
// objects that travel with the colour.
struct PDEColorValue {
    ASFixed color[7];
    CosObj colorObj2;  // reserved, the null object
};
struct PDEColorSpec {
    PDEColorSpace space;
    PDEColorValue value;
};

// The graphics state in force for an element or a text run. A caller asks
// for at most sizeof(PDEGraphicState) bytes; the host fills what is asked.
struct PDEGraphicState {
    ASInt32 reserved;
    PDEColorSpec fillColorSpec;
    PDEColorSpec strokeColorSpec;
    ASFixed lineWidth;
    ASInt32 lineCap;
    ASInt32 lineJoin;
    ASFixed miterLimit;
    ASFixed flatness;
    ASInt32 renderingIntent;
    ASBool fillOverprint;
    ASBool strokeOverprint;
    ASFixed fillOpacity;
    ASFixed strokeOpacity;
};

struct PagePDEContentHFT {
    size_t size;
    // The editable content of a page, parsed once and kept with the
    // document; each acquire is matched by a release with the same owner.
    PDEContent (*PDPageAcquirePDEContent)(PDPage page, ASExtension owner);
    ASInt32 (*PDPageReleasePDEContent)(PDPage page, ASExtension owner);
};

struct PDFEditReadHFT {
    size_t size;
    ASInt32 (*PDEContentGetNumElems)(PDEContent content);
    // Element `index`; raises hostErrBadParm outside 0 .. count-1.
    PDEObject (*PDEContentGetElem)(PDEContent content, ASInt32 index);
    ASInt32 (*PDEObjectGetType)(PDEObject obj);
    // The element's bounding box in page space.
    void (*PDEElementGetBBox)(PDEObject elem, ASFixedRect* bbox);
    // Copies at most `size` bytes of the element's graphics state.
    void (*PDEElementGetGState)(PDEObject elem, PDEGraphicState* state, size_t size);
    // Whether the element covers the page point.
    ASBool (*PDEElementIsAtPoint)(PDEObject elem, ASFixedPoint point);
    // Text elements: one run per text-showing string.
    ASInt32 (*PDETextGetNumRuns)(PDEObject text);
    void (*PDETextRunGetGState)(PDEObject text, ASInt32 run, PDEGraphicState* state, size_t size);
    ASBool (*PDETextRunIsAtPoint)(PDEObject text, ASInt32 run, ASFixedPoint point);
    // The run's bounding box in page space.
    void (*PDETextRunGetBBox)(PDEObject text, ASInt32 run, ASFixedRect* bbox);
    // Path elements: the paint-operator bits.
    ASUns32 (*PDEPathGetPaintOp)(PDEObject path);
    // Image elements: the image's colour space (null for an image mask).
    PDEColorSpace (*PDEImageGetColorSpace)(PDEObject image);
    // Container elements: the inner content list.
    PDEContent (*PDEContainerGetContent)(PDEObject container);
    // Colour spaces: the family name ("DeviceRGB", "Separation", ...) and
    // the PDF object that defines the space (a name or an array).
    ASAtom (*PDEColorSpaceGetName)(PDEColorSpace space);
    CosObj (*PDEColorSpaceGetCosObj)(PDEColorSpace space);
    // Form elements: the form's own content list, its elements in page
    // space (empty for a form that was not entered).
    PDEContent (*PDEFormGetContent)(PDEObject form);
};

struct PDFEditWriteHFT {
    size_t size;
};
