import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installPageScripts, startBridge } from './ipc';
import { App } from './app/App';
import './app/styles.css';

// Pick the bridge first: in serve mode this takes the token out of the address before anything else runs.
startBridge();
installPageScripts();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
