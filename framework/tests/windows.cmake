# Windows-only parts of the framework tests.
