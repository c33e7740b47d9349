// The statements a form tab would stage, built again after every change of the form.
import { useEffect, useRef, useState, type DependencyList } from 'react';
import { errorText } from '../../../ipc';

/**
 * The text `build` answers, and its refusal as the error; `build` answering null means nothing to
 * build (an empty preview, no error). Only the newest build's answer shows, and none after the tab
 * has closed. The error is also the tab's to set, for a refused Stage.
 */
export function usePreview(build: () => Promise<string> | null, deps: DependencyList) {
  const [preview, setPreview] = useState('');
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    generation.current += 1;
    const mine = generation.current;
    const answer = build();
    if (answer === null) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setPreview('');
      setError(null);
      return;
    }
    answer.then(
      (text) => {
        if (mine !== generation.current) return;
        setPreview(text);
        setError(null);
      },
      (reason) => {
        if (mine !== generation.current) return;
        setPreview('');
        setError(errorText(reason));
      },
    );
    // The caller names what the build reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);

  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  return { preview, error, setError };
}
