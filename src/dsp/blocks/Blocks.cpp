// Shared DSP blocks, one topic folder each: filters, curves, resampling, gain laws, cabinets, analysers.
namespace DSPLib {
int blocksLibraryAnchor = 0;
}
