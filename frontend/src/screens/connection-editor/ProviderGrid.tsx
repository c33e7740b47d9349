// The presets to start from, and the connection guide of a managed service.
import { useState } from 'react';
import type { ManagedService } from '../../lib/connection-uri';
import { ProviderPresets, ServiceGuides, type ProviderPreset } from '../../lib/provider-presets';
import { ChevronDownIcon } from '../dialogs';
import { ProviderLogo } from './ProviderLogo';
import './connection-editor.css';

export function ProviderGrid({ onPick }: { onPick: (preset: ProviderPreset) => void }) {
  return (
    <div className="kv-providers" data-testid="provider-grid">
      {ProviderPresets.map((preset) => (
        <button
          key={preset.id}
          type="button"
          className="kv-providers__item"
          aria-label={preset.label}
          onClick={() => onPick(preset)}
        >
          <ProviderLogo id={preset.id} />
          <span className="kv-providers__text">
            <span className="kv-providers__label">{preset.label}</span>
            {preset.service && <span className="kv-providers__blurb">{ServiceGuides[preset.service].blurb}</span>}
          </span>
        </button>
      ))}
    </div>
  );
}

export function ProviderGuide({ service }: { service: ManagedService }) {
  const [open, setOpen] = useState(false);
  const guide = ServiceGuides[service];
  return (
    <section className="kv-guide" aria-label={`${guide.label} guide`}>
      <div className="kv-guide__head">
        <button type="button" className="kv-guide__toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          <ChevronDownIcon size={14} className={`kv-guide__chevron${open ? ' kv-guide__chevron--open' : ''}`} />
          How to connect
        </button>
        <span className="kv-guide__ssl">{guide.sslNote}</span>
      </div>
      {open && (
        <ol className="kv-guide__steps">
          {guide.steps.map((step) => (
            <li key={step.title}>
              <strong>{step.title}</strong>
              <p>{step.detail}</p>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
