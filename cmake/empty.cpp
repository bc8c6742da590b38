// Keeps a library target non-empty while its folders fill in.
