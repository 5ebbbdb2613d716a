// Placeholder until the core lands.
namespace kovadi { int core_placeholder = 0; }
