// The process-wide error record (placeholder until the foundation lands).
