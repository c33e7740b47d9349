import { useEffect, useState } from 'react';
import { greet } from '../ipc/dev-greet';
import { errorText } from '../ipc/error-text';

// Placeholder root view: proves the page can reach the backend until the real views land.
export function App() {
  const [greeting, setGreeting] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    greet('Korvanta').then(
      (text) => {
        if (alive) setGreeting(text);
      },
      (reason: unknown) => {
        if (alive) setError(errorText(reason));
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <main className="app-placeholder">
      <h1>Korvanta</h1>
      <p data-testid="greet-result">{greeting ?? ''}</p>
      {error !== null && (
        <p role="alert" data-testid="greet-error">
          {error}
        </p>
      )}
    </main>
  );
}
