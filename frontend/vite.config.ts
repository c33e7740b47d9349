import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  // Relative asset URLs: the same dist is served from the window's custom scheme and from http://127.0.0.1.
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Monaco makes one large chunk; that is expected for a desktop app loading from memory.
    chunkSizeWarningLimit: 6000,
  },
  worker: { format: 'es' },
});
