// Shared DSP blocks: filters, curves, resampling, gain tables, cabinets, analysers.
namespace DSPLib {
int blocksLibraryAnchor = 0;
}
